#include "uninstaller/self_delete_batch.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/user_token.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

// The probe calls DeleteSelfByBatch from a folder whose name cmd would read in the wrong
// code page if the batch held it. (Wine's cmd expands a % inside a variable's value again,
// which Windows does not, so a folder name with % is left out here.) Elevated, it writes
// and starts nothing in the user's temporary folder.
TEST(SelfDeleteBatch, ProgramAndItsFolderGoAfterItEndsUnlessElevated) {
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated" : "with the user's rights");
    CTestScratchDir scratch;
    const std::wstring folder = scratch.Join(L"Mivo \u00e9t\u00e9 \u30a2\u30d7\u30ea");
    ASSERT_TRUE(Utils::EnsureDirectory(folder, false));
    const std::wstring probe = Utils::JoinPath(folder, L"probe.exe");
    ASSERT_TRUE(CopyFileW(Utils::JoinPath(Utils::GetModuleDirectory(), L"self_delete_probe.exe").c_str(),
                          probe.c_str(), FALSE));
    const std::wstring temp = scratch.Join(L"temp");
    ASSERT_TRUE(Utils::EnsureDirectory(temp, false));
    CScopedEnvVar temp_variable(L"TEMP", temp);
    CScopedEnvVar tmp_variable(L"TMP", temp);

    std::wstring command_line = L"\"" + probe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // Under Wine every process is an administrator; the restricted token is not.
    const CScopedKernelHandle token = elevated ? CScopedKernelHandle() : Utils::MakeRestrictedUserToken();
    ASSERT_TRUE(elevated || token.valid());
    ASSERT_TRUE(elevated ? CreateProcessW(probe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &info)
                         : CreateProcessAsUserW(token.get(), probe.c_str(), &command_line[0], nullptr, nullptr,
                                                FALSE, 0, nullptr, nullptr, &startup, &info));
    CScopedKernelHandle process(info.hProcess);
    CScopedKernelHandle thread(info.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 30000));
    DWORD code = 2;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(elevated ? 1u : 0u, code);

    if (elevated) {
      // The batch is written before its start, and the probe has ended.
      EXPECT_TRUE(PathFileExistsW(probe.c_str()));
      EXPECT_TRUE(PathIsDirectoryEmptyW(temp.c_str()));
      continue;
    }
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (PathFileExistsW(folder.c_str()) && GetTickCount64() < deadline) Sleep(100);
    EXPECT_FALSE(PathFileExistsW(probe.c_str()));
    EXPECT_FALSE(PathFileExistsW(folder.c_str()));
  }
}

}  // namespace
