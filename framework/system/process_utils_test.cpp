/*
 * Tests of the process helpers, each driven by a helper child process started with steps such as
 * "wait x" and then killed, inspected or waited on. The desktop-user start runs under Wine, so the
 * test supplies the shell window and the trust decision that the real start needs.
 */
#include "framework/system/process_utils.h"

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/log/log.h"
#include "framework/system/trust_utils.h"
#include "framework/testing/test_child_process.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

TEST(ProcessUtilsTest, KillOtherProcessEndsAnotherProcessWithCodeOne) {
  CTestChildProcess child;
  ASSERT_TRUE(child.Start(L"wait x"));
  // The kill must end the child from outside; the exit code the test then reads back is the 1 that
  // KillOtherProcess passes.
  EXPECT_TRUE(Utils::KillOtherProcess(child.pid()));
  DWORD code = 0;
  ASSERT_TRUE(child.WaitExit(5000, &code));
  EXPECT_EQ(1u, code);
}

TEST(ProcessUtilsTest, KillOtherProcessRefusesItselfAndUnknownIds) {
  EXPECT_FALSE(Utils::KillOtherProcess(GetCurrentProcessId()));
  // An id the test treats as unused: opening it fails, so the call reports false rather than
  // ending anything.
  EXPECT_FALSE(Utils::KillOtherProcess(0xFFFFFFF0));
}

TEST(ProcessUtilsTest, ProcessFilePathOfAChild) {
  CTestChildProcess child;
  ASSERT_TRUE(child.Start(L"wait x"));
  // Both sides are lowercased because the image path may come back with different letter case than
  // the helper's own path.
  EXPECT_EQ(Utils::ToLower(CTestChildProcess::HelperPath()),
            Utils::ToLower(GetProcessFilePath(child.pid())));
  EXPECT_EQ(L"", GetProcessFilePath(0xFFFFFFF0));
}

TEST(ProcessUtilsTest, ProcessMapListsARunningChildWithItsModules) {
  CTestChildProcess child;
  ASSERT_TRUE(child.Start(L"wait x"));
  CTestScratchDir dir;
  OpenLogFile(dir.path(), L"map.log");
  // The search below reads the log as plain text, so encoding is turned off before anything is
  // written.
  SetLogEncodeDisabled(true);
  PrintProcessMap();
  std::string log;
  Utils::ReadFileToString(dir.Join(L"map.log"), &log);
  const size_t child_line = log.find("file_name:fixture_process_helper.exe");
  ASSERT_NE(std::string::npos, child_line);
  // The module search starts at the child's line, so a module line earlier in the map cannot
  // satisfy it.
  EXPECT_NE(std::string::npos, log.find("module size:", child_line));
}

bool TrustEverything(const std::wstring&) { return true; }

// Wine has no shell window of its own and an unsigned advapi32. The test trusts advapi32
// and makes a window of its own the shell window, so the start runs with this process's
// token standing in for Explorer's (Wine's CreateProcessWithTokenW starts it plainly).
TEST(ProcessUtilsTest, DesktopUserStartTakesTheShellWindowsProcessToken) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const std::wstring helper = CTestChildProcess::HelperPath();
  const std::wstring command_line = L"\"" + helper + L"\" exit 7";
  // Precondition for the first call: with no shell window there is no token to take, so it must
  // fail.
  ASSERT_EQ(nullptr, GetShellWindow());
  // advapi32 is loaded once per process: trust must be decided before the first call.
  Utils::SetSystemFileTrustForTesting(&TrustEverything);
  // This first call is also what loads advapi32, which is why trust was set just before it.
  EXPECT_FALSE(Utils::CreateProcessAsDesktopUser(helper, command_line, L"", &startup, &info))
      << "no shell window";

  using SetShellWindowFn = BOOL(WINAPI*)(HWND);
  // SetShellWindow is looked up in user32 at run time rather than linked.
  auto set_shell_window = reinterpret_cast<SetShellWindowFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
  ASSERT_NE(nullptr, set_shell_window);
  HWND shell = CreateWindowExW(0, L"STATIC", L"shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(set_shell_window(shell));
  const bool started = Utils::CreateProcessAsDesktopUser(helper, command_line,
                                                         Utils::GetModuleDirectory(), &startup,
                                                         &info);
  // Trust and the window are undone before any ASSERT, so a failing check cannot leave them set
  // for later tests.
  Utils::SetSystemFileTrustForTesting(nullptr);
  DestroyWindow(shell);
  ASSERT_TRUE(started);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(7u, code);
  // On success the caller owns both handles in info and must close them.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

}  // namespace
