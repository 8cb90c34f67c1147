/*
 * Tests the install location helpers inside a scratch directory, with LOCALAPPDATA and APPDATA
 * redirected into it and the registry overridden. This keeps every write and every created folder
 * inside the test. The fixture sets the product info through a test app, which MakeInstallDir
 * reads back through the app singleton. Cases cover mode selection, registered and default
 * directories, chosen-folder mapping and creation, Run value detection, shortcut paths, and
 * shortcut cleanup, including a link placed at a shortcut's name.
 */
#include "framework/install/install_locations.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/system/com_initializer.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"

namespace {

using ProjUtils::MakeInstallDir;

class InstallLocations : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so scratch_ exists before the environment
  // variables point into it.
  InstallLocations()
      : local_app_data_(L"LOCALAPPDATA", scratch_.Join(L"Local")),
        app_data_(L"APPDATA", scratch_.Join(L"Roaming")) {
    ProductInfo& info = app_.MutableProductInfo();
    info.install_dir_name = L"Mivo";
    info.data_dir = L"Mivo\\User Data";
    info.exe_file_name = L"Mivo.exe";
    info.version_dir_name = L"app";
    // This must match the key that RegisterInstallDir writes under Software.
    info.product_key = L"MivoLayoutTest";
    info.name_en = info.name_cn = info.name_jp = L"Mivo";
  }
  // A failed registry override stops each test before it writes anything.
  void SetUp() override { ASSERT_TRUE(registry_.ok()); }

  const ProductInfo& info() { return app_.GetProductInfo(); }
  // An ASSERT inside a void helper returns only from the helper, and the calling test carries on.
  void RegisterInstallDir(HKEY root, const std::wstring& dir) {
    ASSERT_TRUE(Utils::SetRegistryString(root, L"Software\\MivoLayoutTest", L"InstallDir", dir));
  }

  CTestScratchDir scratch_;
  CScopedEnvVar local_app_data_;
  CScopedEnvVar app_data_;
  CScopedRegistryOverride registry_;
  CTestOrvelApp app_;
};

TEST_F(InstallLocations, RegistryKeyPaths) {
  EXPECT_EQ(L"Software\\Mivo", ProjUtils::GetProductRegKeyPath(L"Mivo"));
  EXPECT_EQ(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mivo",
            ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
}

TEST_F(InstallLocations, InstalledModePrefersTheMachineRecord) {
  EXPECT_EQ(0, ProjUtils::GetInstalledMode(L"MivoLayoutTest"));
  // An empty InstallDir in HKLM still counts as not installed.
  RegisterInstallDir(HKEY_LOCAL_MACHINE, L"");
  EXPECT_EQ(0, ProjUtils::GetInstalledMode(L"MivoLayoutTest"));
  RegisterInstallDir(HKEY_CURRENT_USER, L"C:\\U");
  EXPECT_EQ(1, ProjUtils::GetInstalledMode(L"MivoLayoutTest"));
  RegisterInstallDir(HKEY_LOCAL_MACHINE, L"C:\\M");
  EXPECT_EQ(2, ProjUtils::GetInstalledMode(L"MivoLayoutTest"));
}

TEST_F(InstallLocations, RegisteredInstallDir) {
  EXPECT_EQ(L"", ProjUtils::ReadInstallDirFromRegistry(info(), 1, false));
  EXPECT_EQ(L"", ProjUtils::ReadInstallDirFromRegistry(info(), 1, true));

  const std::wstring dir = scratch_.Join(L"Apps\\Mivo");
  RegisterInstallDir(HKEY_CURRENT_USER, dir);
  // The HKLM value already ends in a backslash and comes back unchanged. Modes 0 and 1 both read
  // HKCU.
  RegisterInstallDir(HKEY_LOCAL_MACHINE, L"C:\\Machine\\");
  EXPECT_EQ(dir + L"\\", ProjUtils::ReadInstallDirFromRegistry(info(), 1, false));
  EXPECT_EQ(L"C:\\Machine\\", ProjUtils::ReadInstallDirFromRegistry(info(), 2, false));
  EXPECT_EQ(dir + L"\\", ProjUtils::ReadInstallDirFromRegistry(info(), 0, false));

  // Not an installation (yet): no launcher and ini. The default is named, not made: the
  // run that installs there makes it.
  EXPECT_EQ(L"", ProjUtils::ReadInstallDirFromRegistry(info(), 1, true));
  // The mode 1 default is LOCALAPPDATA\install_dir_name\Application with no trailing backslash.
  // The next check shows that it is not created.
  const std::wstring default_dir = scratch_.Join(L"Local\\Mivo\\Application");
  EXPECT_EQ(default_dir, ProjUtils::GetDefaultInstallDir(info(), 1));
  EXPECT_FALSE(PathFileExistsW(scratch_.Join(L"Local\\Mivo").c_str()));

  // Once the exe and ini are in place, the directory validates, and GetDefaultInstallDir returns
  // it in place of the default.
  Utils::MakePathEx(dir, L"", true);
  ASSERT_GE(Utils::WriteStringToFile(dir + L"\\Mivo.exe", "launcher", false), 0);
  ASSERT_GE(Utils::WriteStringToFile(dir + L"\\Mivo.ini", "app", false), 0);
  EXPECT_EQ(dir + L"\\", ProjUtils::ReadInstallDirFromRegistry(info(), 1, true));
  EXPECT_EQ(dir + L"\\", ProjUtils::GetDefaultInstallDir(info(), 1));
}

TEST_F(InstallLocations, DefaultMachineInstallDirIsUnderProgramFiles) {
  // The process id keeps the Program Files path from existing already.
  app_.MutableProductInfo().install_dir_name = L"MivoLayoutTest" + Utils::GetCurrentProcessIdString();
  const std::wstring expected = Utils::GetProgramFilesPath(info().install_dir_name);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, ProjUtils::GetDefaultInstallDir(info(), 2));
  EXPECT_FALSE(PathFileExistsW(expected.c_str()));
  // Removes the directory if anything made it, so a failure leaves nothing behind in Program
  // Files.
  RemoveDirectoryW(expected.c_str());
}

TEST_F(InstallLocations, MakeInstallDirFromAChosenFolder) {
  const std::wstring local = scratch_.Join(L"Local");
  // Slashes become backslashes. A final component equal to install_dir_name in any case, with an
  // extension or with a trailing backslash, is kept. A component with extra characters, such as a
  // 2 suffix, gets the name appended.
  const struct {
    std::wstring chosen;
    std::wstring expected;
  } cases[] = {
      {L"D:/Apps", L"D:\\Apps\\Mivo"},
      {L"D:\\Apps\\Mivo", L"D:\\Apps\\Mivo"},
      {L"D:\\Apps\\mivo", L"D:\\Apps\\mivo"},
      {L"D:\\Apps\\Mivo.old", L"D:\\Apps\\Mivo.old"},
      {L"D:\\Apps\\Mivo\\", L"D:\\Apps\\Mivo\\"},
      {L"D:\\Apps\\Mivo2", L"D:\\Apps\\Mivo2\\Mivo"},
      {L"D:\\", L"D:\\Mivo"},
      // Folders that would hold the user data get "Application" inside.
      {local, local + L"\\Mivo\\Application"},
      {local + L"\\Mivo", local + L"\\Mivo\\Application"},
      {local + L"\\", local + L"\\Mivo\\Application"},
      {local + L"\\Other", local + L"\\Other\\Mivo"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, MakeInstallDir(c.chosen)) << c.chosen;
}

TEST_F(InstallLocations, GetProductPathCreatesTheInstallDirOfAnAbsoluteFolder) {
  // The forward slash must come back as a backslash in the created path.
  const std::wstring chosen = scratch_.Join(L"Apps/Tools");
  const std::wstring expected = scratch_.Join(L"Apps\\Tools\\Mivo");
  EXPECT_EQ(expected, ProjUtils::GetProductPath(chosen));
  EXPECT_TRUE(PathIsDirectoryW(expected.c_str()));
  // The created directory is already named install_dir_name, so nothing is appended, and an
  // existing folder is accepted.
  EXPECT_EQ(expected, ProjUtils::GetProductPath(expected)) << "an existing one is fine";

  // Relative folders would land beside the current directory; a file blocks the folder.
  const std::wstring blocker = scratch_.Join(L"file");
  ASSERT_GE(Utils::WriteStringToFile(blocker, "x", false), 0);
  // The first four fail IsAbsoluteFolder. The last fails because a file sits where its parent
  // directory would be.
  for (const std::wstring& bad : {std::wstring(L""), std::wstring(L"Apps"), std::wstring(L"C:Apps"),
                                  std::wstring(L"\\Apps"), blocker + L"\\sub"}) {
    EXPECT_EQ(L"", ProjUtils::GetProductPath(bad)) << bad;
  }
  // The relative "Apps" case must have created nothing under the current directory.
  EXPECT_FALSE(PathFileExistsW(L"Apps\\Mivo"));
}

TEST_F(InstallLocations, RunValueMissingOnlyForAPerUserInstallation) {
  app_.MutableProductInfo().autolaunch_key = L"MivoLayoutTestRun";
  EXPECT_FALSE(ProjUtils::IsRunValueMissing(info())) << "nothing installed";
  RegisterInstallDir(HKEY_LOCAL_MACHINE, L"C:\\M");
  EXPECT_FALSE(ProjUtils::IsRunValueMissing(info())) << "machine-wide only";
  RegisterInstallDir(HKEY_CURRENT_USER, L"C:\\U");
  EXPECT_TRUE(ProjUtils::IsRunValueMissing(info()));
  ASSERT_TRUE(Utils::SetRunValue(L"MivoLayoutTestRun", L"\"C:\\U\\Mivo.exe\""));
  EXPECT_FALSE(ProjUtils::IsRunValueMissing(info()));
  EXPECT_EQ(L"\"C:\\U\\Mivo.exe\"", Utils::GetRunValue(L"MivoLayoutTestRun"));
}

TEST_F(InstallLocations, ShortcutPathsFollowTheMode) {
  EXPECT_EQ(Utils::GetDesktopPath(L"Mivo.lnk"), ProjUtils::GetDesktopShortcutPath(L"Mivo", 1));
  EXPECT_EQ(Utils::GetDesktopPath(L"Mivo.lnk"), ProjUtils::GetDesktopShortcutPath(L"Mivo", 0));
  EXPECT_EQ(Utils::GetCommonDesktopPath(L"Mivo.lnk"), ProjUtils::GetDesktopShortcutPath(L"Mivo", 2));
  EXPECT_EQ(Utils::GetProgramsPath(L"Mivo"), ProjUtils::GetStartMenuDirPath(L"Mivo", 1));
  EXPECT_EQ(Utils::GetCommonProgramsPath(L"Mivo"), ProjUtils::GetStartMenuDirPath(L"Mivo", 2));
  EXPECT_EQ(Utils::GetProgramsPath(L"Mivo.lnk"), ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1));
  EXPECT_EQ(Utils::GetCommonProgramsPath(L"Mivo.lnk"), ProjUtils::GetStartMenuShortcutPath(L"Mivo", 2));
  // The two desktops must differ, or the mode checks above would pass without telling the modes
  // apart.
  EXPECT_NE(ProjUtils::GetDesktopShortcutPath(L"Mivo", 1), ProjUtils::GetDesktopShortcutPath(L"Mivo", 2));
}

TEST_F(InstallLocations, DeleteInvalidShortcutsRemovesOnlyProductLinksToMissingTargets) {
  // Creating shell links needs COM initialised on this thread.
  CComInitializer com;
  // The desktop of a Wine prefix may be the Unix home: move it into the scratch folder
  // through the (overridden) per-user shell folder record.
  const std::wstring desktop = Utils::MakePathEx(scratch_.path(), L"Desktop", true);
  ASSERT_TRUE(Utils::SetRegistryString(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      L"Desktop", desktop));
  ASSERT_EQ(desktop, Utils::EnsureTrailingBackslash(Utils::GetDesktopPath(L"")));
  const std::wstring name = L"Mivo Player";
  // name_en now differs from the other names. Shortcuts at either name, in any case, are expected
  // to be deleted below.
  app_.MutableProductInfo().name_en = name;
  const std::wstring start_menu =
      Utils::GetAppDataPathEx(L"Microsoft\\Windows\\Start Menu\\Programs", true);
  const std::wstring kept_target = scratch_.Join(L"kept.exe");
  const std::wstring gone_target = scratch_.Join(L"gone.exe");
  ASSERT_GE(Utils::WriteStringToFile(kept_target, "x", false), 0);
  ASSERT_GE(Utils::WriteStringToFile(gone_target, "x", false), 0);

  const std::wstring desktop_gone = Utils::GetDesktopPath(name + L".lnk");
  const std::wstring menu_gone = Utils::JoinPath(start_menu, L"mivo.lnk");
  const std::wstring menu_kept = Utils::JoinPath(start_menu, name + L".lnk");
  // Other.lnk and the nested shortcut also point at the deleted target but must survive. One lacks
  // a product name, and the other sits below the top level.
  const std::wstring menu_other = Utils::JoinPath(start_menu, L"Other.lnk");
  const std::wstring menu_nested = Utils::JoinPath(start_menu, L"Mivo\\Mivo.lnk");
  Utils::MakePathEx(start_menu, L"Mivo", true);
  for (const auto& link : {desktop_gone, menu_gone, menu_other, menu_nested})
    ASSERT_TRUE(Utils::CreateShortcut(gone_target, L"", link, nullptr, nullptr)) << link;
  // menu_kept bears the product name, but its target still exists.
  ASSERT_TRUE(Utils::CreateShortcut(kept_target, L"", menu_kept, nullptr, nullptr));
  // The target existed when the shortcuts were made. Deleting it now leaves four links that point
  // at a missing file.
  ASSERT_TRUE(DeleteFileW(gone_target.c_str()));

  std::vector<std::wstring> deleted;
  const int count = ProjUtils::DeleteInvalidShortcuts(info(), &deleted);
  std::vector<std::wstring> expected = {desktop_gone, menu_gone};
  // Both lists are sorted so the comparison ignores the order in which shortcuts were found.
  std::sort(expected.begin(), expected.end());
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(2, count);
  EXPECT_EQ(expected, deleted);
  EXPECT_FALSE(PathFileExistsW(menu_gone.c_str()));
  for (const auto& link : {menu_kept, menu_other, menu_nested})
    EXPECT_TRUE(PathFileExistsW(link.c_str())) << link;
}

// A link at a product shortcut's name, leading to a shortcut elsewhere whose target is
// gone: the link is not deleted through, and the shortcut it leads to stays.
TEST_F(InstallLocations, DeleteInvalidShortcutsDeletesNothingThroughALink) {
  // The test is skipped when the scratch folder has no Unix path, because the link is made on the
  // Unix side.
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "needs Wine";
  CComInitializer com;
  const std::wstring desktop = Utils::MakePathEx(scratch_.path(), L"Desktop", true);
  ASSERT_TRUE(Utils::SetRegistryString(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
      L"Desktop", desktop));
  const std::wstring gone_target = scratch_.Join(L"gone.exe");
  const std::wstring victim = scratch_.Join(L"victim\\Mivo.lnk");
  ASSERT_GE(Utils::WriteStringToFile(gone_target, "x", false), 0);
  Utils::MakePathEx(scratch_.path(), L"victim", true);
  ASSERT_TRUE(Utils::CreateShortcut(gone_target, L"", victim, nullptr, nullptr));
  ASSERT_TRUE(DeleteFileW(gone_target.c_str()));
  const std::wstring link = Utils::GetDesktopPath(L"Mivo.lnk");
  // The desktop entry at the product's shortcut name is a Unix link to victim, whose target is
  // gone.
  ASSERT_TRUE(test_unix_link::Make(link, victim));

  std::vector<std::wstring> deleted;
  EXPECT_EQ(0, ProjUtils::DeleteInvalidShortcuts(info(), &deleted));
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(PathFileExistsW(victim.c_str()));
  test_unix_link::Remove(link);
}

}  // namespace
