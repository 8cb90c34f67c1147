// The stand-in application records each start as one JSON line that tests can read.
#include <windows.h>

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"

namespace {

TEST(StandInAppTest, RecordsItsStartAndEndsWhenAsked) {
  CTestScratchDir scratch;
  const std::wstring log = scratch.Join(L"launches.log");
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", log.c_str()));
  std::wstring command = L"\"" + std::wstring(ORVEL_STAND_IN_APP) + L"\" --no-window \"a b\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line buffer, so it gets the string's own writable
  // storage.
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 30000));
  // Starts at 1 so that a failing GetExitCodeProcess fails the check below.
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  EXPECT_EQ(0u, code);

  std::string text;
  ASSERT_GT(Utils::ReadFileToString(log, &text), 0);
  ScopedJson line(cJSON_Parse(text.c_str()));
  ASSERT_TRUE(line);
  EXPECT_EQ("2.0.0", GetJsonString(line.get(), "version", ""));
  EXPECT_EQ(static_cast<int>(info.dwProcessId), GetJsonInt(line.get(), "pid", 0));
  EXPECT_NE(std::string::npos, GetJsonString(line.get(), "command_line", "").find("--no-window \"a b\""));
  // Microseconds since 1970, so a zero or a reading in seconds or milliseconds stays far below
  // this bound.
  EXPECT_GT(cJSON_GetNumberValue(cJSON_GetObjectItem(line.get(), "time_us")), 1.7e15);
  // Every Wine process runs as an elevated administrator.
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(line.get(), "administrator")));
}

}  // namespace
