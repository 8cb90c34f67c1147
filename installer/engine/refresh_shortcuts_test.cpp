#include "installer/engine/refresh_shortcuts.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/testing/test_unix_link.h"
#include "installer/engine/test_install_env.h"

namespace {

// The product, shown in English, with another name in the Japanese UI: a name that a
// previous installation may have recorded.
class RefreshShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.ok());
    env.app().MutableProductInfo().name_jp = other_language;
  }
  // An unpacked installation whose options ask for no shortcuts: what the refresh leaves
  // or makes is then only what the recorded ones call for.
  void UnpackedWithoutNewShortcuts(InstallOptions* options, InstallPaths* paths) {
    options->createDesktopLink = false;
    options->createStartMenuLink = false;
    options->targetDir = env.scratch().Join(L"Mivo");
    ASSERT_TRUE(options->ResolvePaths(paths));
    ASSERT_TRUE(Utils::EnsureDirectory(paths->appDir, false));
    ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(paths->appDir, L"icon.ico"), "icon", false), 1);
    ASSERT_GE(Utils::WriteStringToFile(paths->launcherPath, "launcher", false), 1);
  }

  CTestInstallEnv env;
  const std::wstring name = env.info().name_en;
  const std::wstring other_language = name + L"Jp";
};

// A re-installation whose previous one was recorded under the product's name in another
// UI language and had the start-menu folder: the old shortcuts go, the folder comes back
// under the new name although only a shortcut was asked for, and no desktop shortcut is
// made when none is wanted.
TEST_F(RefreshShortcutsTest, ReplacesTheShortcutsOfTheRecordedName) {
  const std::wstring& old_name = other_language;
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

// The recorded name is only a folder name of the start menu: the shell's StartUp folder or
// another program's folder keeps everything in it, and the product's own folder loses its
// shortcuts but keeps (with the folder) a file the user put there.
TEST_F(RefreshShortcutsTest, RecordedFolderLosesOnlyTheProductsShortcuts) {
  const std::wstring own_link = other_language + L".lnk";
  // This application object has no text table: the uninstall title is its key.
  const std::wstring own_uninstall = L"Orvel_Installer_UninstallTitle.lnk";
  const struct {
    const char* name;
    std::wstring locale_name;
    std::vector<std::wstring> kept;
    std::vector<std::wstring> removed;
    bool folder_kept;
  } cases[] = {
      {"the shell's StartUp folder", L"StartUp", {L"orvel-user.lnk", own_link}, {}, true},
      {"another program's folder", L"OrvelOtherProgram",
       {L"OrvelOtherProgram.lnk", L"Uninstall OrvelOtherProgram.lnk"}, {}, true},
      {"the product's folder with a file of the user's", other_language, {L"notes.txt"},
       {own_link, own_uninstall}, true},
      {"the product's folder with its shortcuts only", other_language, {}, {own_link, own_uninstall}, false},
  };
  InstallOptions options;
  InstallPaths paths;
  ASSERT_NO_FATAL_FAILURE(UnpackedWithoutNewShortcuts(&options, &paths));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\" + env.info().product_key,
                                         L"LocaleName", c.locale_name));
    const std::wstring folder = ProjUtils::GetStartMenuDirPath(c.locale_name, 1);
    const bool folder_existed = PathIsDirectoryW(folder.c_str()) != FALSE;
    ASSERT_TRUE(Utils::EnsureDirectory(folder, false));
    for (const auto* files : {&c.kept, &c.removed}) {
      for (const std::wstring& file : *files) {
        ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(folder, file), "x", false), 1);
      }
    }

    ASSERT_EQ(0, RefreshShortcuts(options, paths));
    EXPECT_EQ(c.folder_kept, PathIsDirectoryW(folder.c_str()) != FALSE);
    for (const std::wstring& file : c.kept) {
      EXPECT_TRUE(PathFileExistsW(Utils::JoinPath(folder, file).c_str())) << Utils::WideToUtf8(file);
    }
    for (const std::wstring& file : c.removed) {
      EXPECT_FALSE(PathFileExistsW(Utils::JoinPath(folder, file).c_str())) << Utils::WideToUtf8(file);
    }
    // Only a folder that held the product's shortcuts brings the product's folder back.
    const std::wstring product_folder = ProjUtils::GetStartMenuDirPath(name, 1);
    EXPECT_EQ(!c.removed.empty(), PathIsDirectoryW(product_folder.c_str()) != FALSE);

    for (const std::wstring& file : c.kept) DeleteFileW(Utils::JoinPath(folder, file).c_str());
    if (!folder_existed) RemoveDirectoryW(folder.c_str());
    Utils::DeleteDirectory(product_folder, false);
  }
}

// The top-level shortcuts of the recorded name: another program's stay, and the
// product's go, told by their name in any UI language or by their target.
TEST_F(RefreshShortcutsTest, RecordedTopLevelShortcutsGoOnlyWhenTheProducts) {
  InstallOptions options;
  InstallPaths paths;
  ASSERT_NO_FATAL_FAILURE(UnpackedWithoutNewShortcuts(&options, &paths));
  const std::wstring other_program = env.scratch().Join(L"OrvelOtherProgram.exe");
  ASSERT_GE(Utils::WriteStringToFile(other_program, "other", false), 1);
  const struct {
    const char* name;
    std::wstring locale_name;
    std::wstring target;
    bool removed;
  } cases[] = {
      {"another program's shortcuts", L"OrvelOtherProgram", other_program, false},
      {"the product's name in another language", other_language, other_program, true},
      {"another name, starting the product's launcher", L"OrvelOtherProgram", paths.launcherPath, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\" + env.info().product_key,
                                         L"LocaleName", c.locale_name));
    const std::wstring links[] = {ProjUtils::GetDesktopShortcutPath(c.locale_name, 1),
                                  ProjUtils::GetStartMenuShortcutPath(c.locale_name, 1)};
    for (const std::wstring& link : links) {
      ASSERT_TRUE(Utils::CreateShortcut(c.target, L"", link, nullptr, nullptr));
    }

    ASSERT_EQ(0, RefreshShortcuts(options, paths));
    for (const std::wstring& link : links) {
      EXPECT_NE(c.removed, PathFileExistsW(link.c_str()) != FALSE) << Utils::WideToUtf8(link);
    }
    // Only a start-menu shortcut of the product's is made again, under the current name.
    const std::wstring product_link = ProjUtils::GetStartMenuShortcutPath(name, 1);
    EXPECT_EQ(c.removed, PathFileExistsW(product_link.c_str()) != FALSE);

    for (const std::wstring& link : links) DeleteFileW(link.c_str());
    DeleteFileW(product_link.c_str());
  }
}

// Links planted at the recorded name's shortcuts (desktop, start menu, the start-menu
// folder's): none is deleted through, and what they point at stays.
TEST_F(RefreshShortcutsTest, LinksAtTheRecordedShortcutsKeepWhatTheyPointAt) {
  if (test_unix_link::UnixPath(env.scratch().path()).empty()) GTEST_SKIP() << "needs Wine";
  InstallOptions options;
  InstallPaths paths;
  ASSERT_NO_FATAL_FAILURE(UnpackedWithoutNewShortcuts(&options, &paths));
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\" + env.info().product_key,
                                       L"LocaleName", other_language));
  const std::wstring victim = env.scratch().Join(L"victim.txt");
  ASSERT_EQ(4, Utils::WriteStringToFile(victim, "keep", false));
  const std::wstring folder = ProjUtils::GetStartMenuDirPath(other_language, 1);
  ASSERT_TRUE(Utils::EnsureDirectory(folder, false));
  const std::wstring links[] = {ProjUtils::GetDesktopShortcutPath(other_language, 1),
                                ProjUtils::GetStartMenuShortcutPath(other_language, 1),
                                Utils::JoinPath(folder, other_language + L".lnk")};
  for (const std::wstring& link : links) ASSERT_TRUE(test_unix_link::Make(link, victim)) << Utils::WideToUtf8(link);

  EXPECT_EQ(0, RefreshShortcuts(options, paths));

  std::string kept;
  EXPECT_TRUE(Utils::ReadFileToString(victim, &kept));
  EXPECT_EQ("keep", kept);
  for (const std::wstring& link : links) test_unix_link::Remove(link);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
