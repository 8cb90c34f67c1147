// Wine keeps no application user model id in a shortcut, so the ids come from a store
// that remembers them per target, in place of the shell's property store.
#include "launcher/pinned_shortcuts.h"

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <map>

#include "framework/files/file_utils.h"
#include "framework/shell/shortcut_app_id_store.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/system/com_initializer.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_shortcut_text.h"

namespace {

using Microsoft::WRL::ComPtr;

// The id given to product pins; redirect_.app_id uses the same value.
const wchar_t kAppId[] = L"com.electron.Mivo";

// Stores ids keyed by each link's raw target path, so a rewritten link's id is found under its new
// target.
class CTargetAppIdStore : public CShortcutAppIdStore {
 public:
  bool Write(IShellLinkW* link, const std::wstring& app_id) override {
    ids[Target(link)] = app_id;
    return true;
  }
  bool Read(IShellLinkW* link, std::wstring* app_id) override {
    const auto it = ids.find(Target(link));
    // No entry means no id, which the shortcut code sees as a failed read.
    if (it == ids.end()) return false;
    *app_id = it->second;
    return true;
  }
  std::map<std::wstring, std::wstring> ids;

 private:
  static std::wstring Target(IShellLinkW* link) {
    wchar_t target[MAX_PATH] = {};
    // SLGP_RAWPATH returns the target as stored, without expanding environment strings, so the key
    // matches the path given when the link was made.
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    return target;
  }
};

class PinnedShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any shortcut is made, so writes and reads go through this store; TearDown
    // removes it.
    CShortcutAppIdStore::SetForTesting(&store_);
    redirect_.pin_folder = scratch_.Join(L"TaskBar");
    // The trailing backslash keeps the prefix match to this directory itself.
    redirect_.install_dir = scratch_.Join(L"Mivo\\");
    redirect_.launcher_path = scratch_.Join(L"Mivo\\Mivo.exe");
    redirect_.app_id = kAppId;
    // The working directory is a version folder under the install directory.
    redirect_.working_dir = scratch_.Join(L"Mivo\\app\\");
    CreateDirectoryW(redirect_.pin_folder.c_str(), nullptr);
    CreateDirectoryW(redirect_.install_dir.c_str(), nullptr);
    CreateDirectoryW(redirect_.working_dir.c_str(), nullptr);
    // The launcher must exist, or the redirect returns 0 at once.
    Utils::WriteStringToFile(redirect_.launcher_path, "x", false);
  }
  void TearDown() override { CShortcutAppIdStore::SetForTesting(nullptr); }

  std::wstring Pin(const wchar_t* name, const std::wstring& target, const wchar_t* app_id) {
    const std::wstring path = Utils::JoinPath(redirect_.pin_folder, name);
    // Every pin gets the same argument, so the tests can check that it is kept after the rewrite.
    EXPECT_TRUE(Utils::CreateShortcut(target, L"--from-pin", path, nullptr, app_id));
    return path;
  }

  // Declared first, so COM is initialized before any shortcut work and released after every other
  // member.
  CComInitializer com_;
  CTestScratchDir scratch_;
  CTargetAppIdStore store_;
  LauncherUpkeep::PinRedirect redirect_;
};

TEST_F(PinnedShortcutsTest, PinsUnderTheInstallDirectoryWithTheProductIdPointAtTheLauncher) {
  const std::wstring main_exe = scratch_.Join(L"Mivo\\app\\Mivo.exe");
  const std::wstring product = Pin(L"Mivo.lnk", main_exe, kAppId);
  const std::wstring foreign = Pin(L"Tool.lnk", scratch_.Join(L"Mivo\\app\\tool.exe"), L"Other.Tool");
  const std::wstring launcher = Pin(L"Launcher.lnk", redirect_.launcher_path, kAppId);
  const std::wstring elsewhere = Pin(L"Old.lnk", scratch_.Join(L"Old\\Mivo.exe"), kAppId);
  const std::wstring foreign_before = DescribeShortcut(foreign), launcher_before = DescribeShortcut(launcher),
                     elsewhere_before = DescribeShortcut(elsewhere);

  // Of four pins only the product pin under the install directory qualifies: the foreign one has
  // another id, the launcher pin already targets the launcher, and the one outside is never looked
  // at.
  EXPECT_EQ(1, LauncherUpkeep::RedirectPinnedTaskbarShortcuts(redirect_));

  // The description gives target, arguments, working directory, icon path and index; the arguments
  // survive and the rest now come from redirect.
  EXPECT_EQ(redirect_.launcher_path + L" | --from-pin | " + redirect_.working_dir + L" | " +
                redirect_.launcher_path + L",0",
            DescribeShortcut(product));
  // The id now sits under the launcher's path, so it was written back to the rewritten link.
  EXPECT_EQ(kAppId, store_.ids[redirect_.launcher_path]);
  EXPECT_EQ(foreign_before, DescribeShortcut(foreign));
  EXPECT_EQ(launcher_before, DescribeShortcut(launcher));
  // Found by directory first, so pins elsewhere are not looked at.
  EXPECT_EQ(elsewhere_before, DescribeShortcut(elsewhere));
}

TEST_F(PinnedShortcutsTest, WithoutPinsUnderTheInstallDirectoryTheProductIdDecides) {
  const std::wstring old_install = Pin(L"Mivo.lnk", scratch_.Join(L"Old\\Mivo.exe"), kAppId);
  const std::wstring foreign = Pin(L"Tool.lnk", scratch_.Join(L"Old\\tool.exe"), L"Other.Tool");
  const std::wstring foreign_before = DescribeShortcut(foreign);

  // No pin lies under Mivo\\, so the search by id runs: the kAppId pin is redirected and the
  // Other.Tool pin is kept.
  EXPECT_EQ(1, LauncherUpkeep::RedirectPinnedTaskbarShortcuts(redirect_));

  EXPECT_EQ(0u, DescribeShortcut(old_install).find(redirect_.launcher_path + L" | --from-pin | "));
  EXPECT_EQ(foreign_before, DescribeShortcut(foreign));
}

TEST_F(PinnedShortcutsTest, NothingWithoutTheLauncher) {
  const std::wstring product = Pin(L"Mivo.lnk", scratch_.Join(L"Mivo\\app\\Mivo.exe"), kAppId);
  const std::wstring before = DescribeShortcut(product);
  // Deleting the launcher file after pinning takes the early return.
  DeleteFileW(redirect_.launcher_path.c_str());
  EXPECT_EQ(0, LauncherUpkeep::RedirectPinnedTaskbarShortcuts(redirect_));
  EXPECT_EQ(before, DescribeShortcut(product));
}

}  // namespace
