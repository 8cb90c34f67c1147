#include "launcher/old_version_dirs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

class OldVersionDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_.exe_file_name = L"Mivo.exe";
    info_.version_dir_name = L"app";
  }
  void VersionDir(const std::wstring& name) {
    Utils::EnsureDirectory(scratch_.Join(name), false);
    Utils::WriteStringToFile(scratch_.Join(name + L"\\Mivo.exe"), "x", false);
  }
  // The upkeep with this process's current directory inside name, which keeps it from a
  // move and its folder from a delete, as a running program's would.
  void UpkeepWhileIn(const std::wstring& name) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(scratch_.Join(name).c_str()));
    LauncherUpkeep::DeleteOldVersionDirs(info_, scratch_.path(), L"app");
    SetCurrentDirectoryW(previous);
  }
  bool Exists(const std::wstring& name) {
    return GetFileAttributesW(scratch_.Join(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  CTestScratchDir scratch_;
  ProductInfo info_;
};

TEST_F(OldVersionDirsTest, EverythingButTheCurrentDirectoryGoes) {
  VersionDir(L"app");
  VersionDir(L"1.0.0");
  VersionDir(L"0.9.TODELETE-1700000000");
  Utils::EnsureDirectory(scratch_.Join(L"empty"), false);
  // Neither a version directory nor empty: the user's.
  Utils::EnsureDirectory(scratch_.Join(L"notes"), false);
  Utils::WriteStringToFile(scratch_.Join(L"notes\\a.txt"), "x", false);

  LauncherUpkeep::DeleteOldVersionDirs(info_, scratch_.path(), L"APP");

  EXPECT_TRUE(Exists(L"app\\Mivo.exe"));
  EXPECT_TRUE(Exists(L"notes\\a.txt"));
  for (const wchar_t* gone : {L"1.0.0", L"0.9.TODELETE-1700000000", L"empty"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  // 1.0.0 went through its old-version name, and nothing of it is left under any name.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(scratch_.Join(L"*.todelete-*").c_str(), &data);
  EXPECT_EQ(INVALID_HANDLE_VALUE, find);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// A version directory in use cannot be moved, so it is left whole under its own name.
TEST_F(OldVersionDirsTest, DirectoryInUseStays) {
  VersionDir(L"app");
  VersionDir(L"1.0.0");
  UpkeepWhileIn(L"1.0.0");
  EXPECT_TRUE(Exists(L"1.0.0\\Mivo.exe"));
}

// Whatever the product set aside goes, torn or partial, with or without a main program:
// the backup a finished update kept, the launcher's old names, the installer's discarded
// tree.
TEST_F(OldVersionDirsTest, EveryTreeSetAsideGoes) {
  VersionDir(L"app");
  VersionDir(L"app.todelete");
  Utils::WriteStringToFile(scratch_.Join(L"app.todelete\\.unpacking"), "", false);
  for (const wchar_t* file : {L"app.todelete-1700000000\\.unpacking", L"app.todelete-1700000000\\icon.ico",
                              L"app.todelete-1700000001\\resources\\app.txt", L"app.discarded\\resources\\app.txt",
                              L"1.0.0.todelete\\resources\\app.txt", L"notes.todelete.txt\\a.txt"}) {
    Utils::EnsureDirectory(Utils::GetDirectoryPart(scratch_.Join(file)), false);
    Utils::WriteStringToFile(scratch_.Join(file), "x", false);
  }

  LauncherUpkeep::DeleteOldVersionDirs(info_, scratch_.path(), L"app");

  EXPECT_TRUE(Exists(L"app\\Mivo.exe"));
  EXPECT_TRUE(Exists(L"notes.todelete.txt\\a.txt"));
  for (const wchar_t* gone : {L"app.todelete", L"app.todelete-1700000000", L"app.todelete-1700000001",
                              L"app.discarded", L"1.0.0.todelete"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
}

// An update under way or killed: its torn tree and the backup are the installer's, and
// nothing else is touched either, whichever directory the launcher started.
TEST_F(OldVersionDirsTest, AnUnfinishedUpdateKeepsEveryDirectory) {
  const struct {
    const char* name;
    bool torn_has_main;
  } cases[] = {{"torn with its new program", true}, {"torn before its program", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::EnsureDirectory(scratch_.Join(L"app"), false);
    Utils::WriteStringToFile(scratch_.Join(L"app\\.unpacking"), "", false);
    if (c.torn_has_main) Utils::WriteStringToFile(scratch_.Join(L"app\\Mivo.exe"), "x", false);
    VersionDir(L"app.todelete");
    VersionDir(L"1.0.0");
    VersionDir(L"app.todelete-1700000000");
    for (const wchar_t* current : {L"app.todelete", L"app"}) {
      LauncherUpkeep::DeleteOldVersionDirs(info_, scratch_.path(), current);
      for (const wchar_t* kept : {L"app\\.unpacking", L"app.todelete\\Mivo.exe", L"1.0.0\\Mivo.exe",
                                  L"app.todelete-1700000000\\Mivo.exe"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
      }
    }
    Utils::DeleteDirectory(scratch_.Join(L"app"), false);
  }
}

// A tree in use stays, set aside or not; the rest goes.
TEST_F(OldVersionDirsTest, ASetAsideTreeInUseStays) {
  VersionDir(L"app");
  Utils::EnsureDirectory(scratch_.Join(L"app.todelete-1700000000"), false);
  Utils::WriteStringToFile(scratch_.Join(L"app.todelete-1700000000\\icon.ico"), "x", false);
  Utils::EnsureDirectory(scratch_.Join(L"app.discarded"), false);
  UpkeepWhileIn(L"app.todelete-1700000000");
  EXPECT_TRUE(Exists(L"app.todelete-1700000000"));
  EXPECT_FALSE(Exists(L"app.discarded"));
}

TEST(MakeOldVersionDirName, NameTodeleteAndTheTime) {
  const std::wstring name = LauncherUpkeep::MakeOldVersionDirName(L"1.2.3");
  ASSERT_EQ(0u, name.find(L"1.2.3.todelete-"));
  EXPECT_NEAR(static_cast<double>(time(nullptr)), std::stod(name.substr(15)), 5.0);
}

}  // namespace
