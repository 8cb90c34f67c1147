/*
 * Starts three copies of a helper program: one under the install folder, one under its data
 * folder, and one in a sibling folder whose name only begins with the install folder's name. It
 * then checks that KillInstallDirProcesses ends the first two and leaves the third running. The
 * test runs with no application object, as the routine's own thread would. Each copy is killed
 * when it is destroyed, so a survivor never outlives the test.
 */
#include "installer/engine/kill_install_dir_processes.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "framework/app/orvel_app.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// A copy of the helper program started from folder; it runs until killed.
class CRunningCopy {
 public:
  explicit CRunningCopy(const std::wstring& folder) {
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring exe = Utils::JoinPath(folder, L"helper.exe");
    const std::wstring helper = Utils::JoinPath(Utils::Utf8ToWide(ORVEL_FRAMEWORK_FIXTURES),
                                                L"fixture_process_helper.exe");
    CopyFileW(helper.c_str(), exe.c_str(), FALSE);
    // CreateProcessW may write into its command line, so it gets the string's own writable buffer
    // rather than a literal.
    std::wstring command = L"\"" + exe + L"\" wait x";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  ~CRunningCopy() {
    // Ends whatever the routine left running, such as the sibling copy.
    if (process_.valid()) TerminateProcess(process_.get(), 0);
  }
  bool started() const { return process_.valid(); }
  bool Ended(DWORD ms) const { return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }

 private:
  CScopedKernelHandle process_;
};

// No application object: the routine may outlive it on its thread.
TEST(KillInstallDirProcesses, EndsWhatRunsFromTheInstallationAndItsDataOnly) {
  CTestScratchDir scratch;
  ASSERT_EQ(nullptr, COrvelApp::Instance());
  const std::wstring install_dir = scratch.Join(L"Mivo");
  CRunningCopy in_version_dir(install_dir + L"\\app");
  CRunningCopy in_data_dir(scratch.Join(L"Local\\Mivo\\User Data\\bin"));
  // Shares the install folder's name as a prefix, nothing more.
  CRunningCopy in_sibling(scratch.Join(L"Mivo Tools"));
  ASSERT_TRUE(in_version_dir.started() && in_data_dir.started() && in_sibling.started());

  EXPECT_EQ(0, KillInstallDirProcesses(install_dir, scratch.Join(L"Local\\Mivo\\User Data")));
  EXPECT_TRUE(in_version_dir.Ended(5000));
  EXPECT_TRUE(in_data_dir.Ended(5000));
  // A short 200 ms wait is enough here: any kill would already have happened inside the call, so
  // the sibling must still be running.
  EXPECT_FALSE(in_sibling.Ended(200));
}

}  // namespace
