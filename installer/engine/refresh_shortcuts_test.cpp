#include "installer/engine/refresh_shortcuts.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/registry/registry_utils.h"
#include "installer/engine/test_install_env.h"

namespace {

// A re-installation whose previous one was recorded under another product name (another
// UI language) and had the start-menu folder: the old shortcuts go, the folder comes back
// under the new name although only a shortcut was asked for, and no desktop shortcut is
// made when none is wanted.
TEST(RefreshShortcuts, ReplacesTheShortcutsOfTheRecordedName) {
  CTestInstallEnv env;
  ASSERT_TRUE(env.ok());
  const std::wstring name = env.info().name_en;
  const std::wstring old_name = name + L"Old";
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\" + env.info().product_key,
                                       L"LocaleName", old_name));
  const std::wstring old_desktop = ProjUtils::GetDesktopShortcutPath(old_name, 1);
  const std::wstring old_folder = ProjUtils::GetStartMenuDirPath(old_name, 1);
  ASSERT_GE(Utils::WriteStringToFile(old_desktop, "lnk", false), 0);
  ASSERT_TRUE(Utils::EnsureDirectory(old_folder, false));
  ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(old_folder, old_name + L".lnk"), "lnk", false), 0);

  InstallOptions options;
  options.createDesktopLink = false;
  options.targetDir = env.scratch().Join(L"Mivo");
  InstallPaths paths;
  options.ResolvePaths(&paths);
  ASSERT_TRUE(Utils::EnsureDirectory(paths.appDir, false));
  ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(paths.appDir, L"icon.ico"), "icon", false), 1);
  ASSERT_GE(Utils::WriteStringToFile(paths.launcherPath, "launcher", false), 1);

  ASSERT_EQ(0, RefreshShortcuts(options, paths));
  EXPECT_FALSE(PathFileExistsW(old_desktop.c_str()));
  EXPECT_FALSE(PathFileExistsW(old_folder.c_str()));
  EXPECT_FALSE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(name, 1).c_str()));
  EXPECT_FALSE(PathFileExistsW(ProjUtils::GetStartMenuShortcutPath(name, 1).c_str()));
  const std::wstring folder = ProjUtils::GetStartMenuDirPath(name, 1);
  EXPECT_TRUE(PathFileExistsW(Utils::JoinPath(folder, name + L".lnk").c_str()));
  int links = 0;
  Utils::ForEachFile(Utils::JoinPath(folder, L"*.lnk"), [&links](const WIN32_FIND_DATAW&) {
    ++links;
    return true;
  });
  EXPECT_EQ(2, links);  // the application and its uninstaller
  EXPECT_EQ("icon", [&] {
    std::string text;
    Utils::ReadFileToString(paths.iconPath, &text);
    return text;
  }());
}

}  // namespace
