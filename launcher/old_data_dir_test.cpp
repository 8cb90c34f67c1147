/*
 * Tests the marker-driven deletion against a scratch profile whose LOCALAPPDATA and APPDATA are
 * redirected. A marked folder is deleted once, together with its marker. A name that escapes the
 * roaming folder deletes nothing but still uses up the marker. When a link fixture is supplied, a
 * linked folder goes without its target. The fixture seeds files inside and outside the roaming
 * folder, so any overreach shows up as a missing file.
 */
#include "launcher/old_data_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/files/data_dir_files.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

const wchar_t kDataDir[] = L"Mivo\\User Data";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Where the tests expect the marker for kDataDir: in the local folder's data directory.
std::wstring MarkerPath(const CTestScratchDir& scratch) {
  return scratch.Join(L"Local\\Mivo\\User Data\\delete_electron_data.task");
}

class OldDataDirTest : public ::testing::Test {
 protected:
  // scratch_ is declared before the two variables, so it is built first and its path is ready when
  // they are set.
  OldDataDirTest()
      : local_(L"LOCALAPPDATA", scratch_.Join(L"Local")), roaming_(L"APPDATA", scratch_.Join(L"Roaming")) {}
  void SetUp() override {
    // Four files: the folder to delete, the current data, one in the local folder, and one at the
    // scratch root outside both.
    for (const wchar_t* file : {L"Roaming\\Old Mivo\\Cache\\a.bin", L"Roaming\\Mivo\\User Data\\prefs.json",
                                L"Local\\keep.txt", L"outside.txt"}) {
      const std::wstring path = scratch_.Join(file);
      ASSERT_TRUE(Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false));
      ASSERT_GE(Utils::WriteStringToFile(path, "x", false), 0);
    }
  }

  CTestScratchDir scratch_;
  CScopedEnvVar local_;
  CScopedEnvVar roaming_;
};

TEST_F(OldDataDirTest, TheMarkedFolderGoesOnceAndTheMarkerWithIt) {
  LauncherUpkeep::DeleteOldDataDir(kDataDir);
  // The first call has no marker and must do nothing.
  EXPECT_TRUE(Exists(scratch_.Join(L"Roaming\\Old Mivo\\Cache\\a.bin"))) << "no marker, nothing deleted";

  ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(kDataDir, L"Old Mivo"));
  LauncherUpkeep::DeleteOldDataDir(kDataDir);
  EXPECT_FALSE(Exists(scratch_.Join(L"Roaming\\Old Mivo")));
  EXPECT_FALSE(Exists(MarkerPath(scratch_)));
  EXPECT_TRUE(Exists(scratch_.Join(L"Roaming\\Mivo\\User Data\\prefs.json")));
}

// The marker is a file the user can write: a name that is not one folder below the
// roaming folder deletes nothing, and the marker goes all the same.
TEST_F(OldDataDirTest, ANameThatLeavesTheRoamingFolderDeletesNothing) {
  // Parent references, a data path of two parts, absolute and drive paths, wildcards, a stream
  // suffix, a control character, a UNC path and device names; each must be rejected.
  const std::wstring names[] = {
      L"..", L"...", L". .", L".", L"..\\Local", L"../Local", L"Old Mivo\\..\\..", L"Mivo\\User Data",
      scratch_.Join(L"Local"), L"C:", L"Old*", L"Old?ivo", L"Old Mivo:stream", L"Old\nMivo", L"\\",
      L"\\\\server\\share", L"NUL", L"con.txt",
  };
  // Each name is marked and tried in turn; the marker has to vanish every time, so each pass
  // starts without one.
  for (const std::wstring& name : names) {
    ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(kDataDir, name)) << name;
    LauncherUpkeep::DeleteOldDataDir(kDataDir);
    EXPECT_FALSE(Exists(MarkerPath(scratch_))) << name;
    for (const wchar_t* kept : {L"Roaming\\Old Mivo\\Cache\\a.bin", L"Roaming\\Mivo\\User Data\\prefs.json",
                                L"Local\\keep.txt", L"outside.txt"}) {
      EXPECT_TRUE(Exists(scratch_.Join(kept))) << name << " took " << kept;
    }
  }
}

// A Linux symbolic link, which Wine shows as a directory link: only the link may go,
// never what it points at.
TEST(OldDataDirLinkTest, ALinkIsNotEntered) {
  const std::wstring fixture = Utils::GetEnvVar(L"ORVEL_LINK_FIXTURE");
  // The link needs an outside fixture that holds roaming\\Old Mivo as a link and
  // outside\\keep.txt; without it the test is skipped.
  if (fixture.empty()) GTEST_SKIP() << "ORVEL_LINK_FIXTURE not set";
  CTestScratchDir scratch;
  // Local data goes to scratch so the marker is written there, while APPDATA points at the
  // fixture.
  CScopedEnvVar local(L"LOCALAPPDATA", scratch.path());
  CScopedEnvVar roaming(L"APPDATA", Utils::JoinPath(fixture, L"roaming"));
  ASSERT_TRUE(Utils::IsReparsePoint(Utils::JoinPath(fixture, L"roaming\\Old Mivo")));
  ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(kDataDir, L"Old Mivo"));
  LauncherUpkeep::DeleteOldDataDir(kDataDir);
  EXPECT_TRUE(Exists(Utils::JoinPath(fixture, L"outside\\keep.txt")));
}

}  // namespace
