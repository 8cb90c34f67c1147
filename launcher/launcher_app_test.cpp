/*
 * Tests two protected launcher routines through a subclass that makes them public: deleting the
 * old data directory named by the marker, and the elevated start as the desktop user, which must
 * fail here when the trust check for the system library refuses it. Each test points the state it
 * depends on (environment variables, the trust hook) at test values first.
 */
#include "launcher/launcher_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/data_dir_files.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/trust_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"

namespace {

// Only re-exports the two protected members; it adds no behaviour of its own.
class CTestLauncherApp : public CLauncherApp {
 public:
  using CLauncherApp::_DeleteOldDataDir;
  using CLauncherApp::_RunAsShellUser;
};

TEST(LauncherAppTest, DeleteOldDataDirTakesTheProductsDataDirectory) {
  CTestScratchDir scratch;
  // Both variables point into the scratch folder, so the roaming folder the upkeep resolves is the
  // scratch one, which the check on Roaming\\Old Mivo relies on.
  CScopedEnvVar local(L"LOCALAPPDATA", scratch.Join(L"Local"));
  CScopedEnvVar roaming(L"APPDATA", scratch.Join(L"Roaming"));
  CTestLauncherApp app;
  // The marker is looked up under this relative data directory, the same value given to
  // MarkDeleteElectronData below.
  app.MutableProductInfo().data_dir = L"Mivo\\User Data";
  const std::wstring old_file = scratch.Join(L"Roaming\\Old Mivo\\a.txt");
  ASSERT_TRUE(Utils::EnsureDirectory(scratch.Join(L"Roaming\\Old Mivo"), false));
  ASSERT_GE(Utils::WriteStringToFile(old_file, "x", false), 0);
  ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(L"Mivo\\User Data", L"Old Mivo"));
  app._DeleteOldDataDir();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(scratch.Join(L"Roaming\\Old Mivo").c_str()));
}

// Every path the trust hook was asked about, in order; the test expects exactly one.
std::vector<std::wstring> g_trust_asked;

bool TrustNothing(const std::wstring& path) {
  g_trust_asked.push_back(path);
  return false;
}

// The start as the desktop user loads advapi32 only from System32 and only when its
// signature holds: refused here, the start fails before it begins.
TEST(LauncherAppTest, RunAsShellUserLoadsAdvapiThroughTheCheckedLoader) {
  CTestLauncherApp app;
  Utils::SetSystemFileTrustForTesting(&TrustNothing);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const std::wstring cmd = Utils::GetSystem32Path(L"cmd.exe");
  const bool started = app._RunAsShellUser(cmd, L"\"" + cmd + L"\" /c exit 0", L"", &startup, &info);
  // Reset before the assertions, so a failing ASSERT cannot leave the refusing hook in place for
  // later tests.
  Utils::SetSystemFileTrustForTesting(nullptr);
  EXPECT_FALSE(started);
  // One query only: the refusal for advapi32 stops the start before any other file is checked.
  ASSERT_EQ(1u, g_trust_asked.size());
  EXPECT_EQ(0, _wcsicmp(Utils::GetSystem32Path(L"advapi32.dll").c_str(), g_trust_asked[0].c_str()))
      << g_trust_asked[0];
}

}  // namespace
