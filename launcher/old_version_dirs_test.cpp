#include "launcher/old_version_dirs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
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
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch_.Join(L"1.0.0").c_str()));
  LauncherUpkeep::DeleteOldVersionDirs(info_, scratch_.path(), L"app");
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(Exists(L"1.0.0\\Mivo.exe"));
}

TEST(MakeOldVersionDirName, NameTodeleteAndTheTime) {
  const std::wstring name = LauncherUpkeep::MakeOldVersionDirName(L"1.2.3");
  ASSERT_EQ(0u, name.find(L"1.2.3.todelete-"));
  EXPECT_NEAR(static_cast<double>(time(nullptr)), std::stod(name.substr(15)), 5.0);
}

}  // namespace
