#include "framework/files/user_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"

namespace {

using Utils::CWalkedFolder;
using Utils::UserFolder;
using Utils::WalkResult;

// The process's own profile, as the system records it, holds the folders the test runner
// gives it (Wine's user is an administrator: this is the elevated road).
TEST(UserFolders, TokenProfileHoldsTheUsersFolders) {
  const std::wstring profile = Utils::GetUserProfileRoot();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(Utils::IsExistingDirectory(profile));
  CWalkedFolder temp;
  EXPECT_EQ(WalkResult::kOpened, Utils::OpenUserFolder(UserFolder::kTemp, L"", false, &temp));
}

// scratch\profile stands in for the token's profile, scratch\other for another user's.
class UserFoldersElevated : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool log_open = false;
    if (!log_open) {
      OpenLogFile(log_dir_.path(), L"folders.log");
      SetLogEncodeDisabled(true);
      log_open = true;
    }
    Utils::SetUserProfileRootForTesting(profile_);
    for (const wchar_t* folder : {L"profile\\AppData\\Roaming", L"profile\\AppData\\Local\\Temp",
                                  L"other\\AppData\\Roaming\\Mivo\\User Data"}) {
      Utils::EnsureDirectory(scratch_.Join(folder), false);
    }
    ASSERT_EQ(4, Utils::WriteStringToFile(scratch_.Join(L"other\\AppData\\Roaming\\Mivo\\User Data\\keep.txt"),
                                          "keep", false));
  }
  void TearDown() override {
    Utils::SetUserProfileRootForTesting(std::wstring());
    if (!link_.empty()) test_unix_link::Remove(link_);
  }
  std::string Log() const {
    std::string log;
    Utils::ReadFileToString(Utils::JoinPath(log_dir_.path(), L"folders.log"), &log);
    return log;
  }

  static CTestScratchDir log_dir_;
  CTestScratchDir scratch_;
  const std::wstring profile_ = scratch_.Join(L"profile");
  std::wstring link_;
};
CTestScratchDir UserFoldersElevated::log_dir_;

TEST_F(UserFoldersElevated, FolderInsideTheProfileIsWalked) {
  CScopedEnvVar roaming(L"APPDATA", scratch_.Join(L"profile\\AppData\\Roaming\\"));
  CWalkedFolder folder;
  ASSERT_EQ(WalkResult::kOpened, Utils::OpenUserFolder(UserFolder::kRoaming, L"Mivo\\User Data", true, &folder));
  EXPECT_EQ(scratch_.Join(L"profile\\AppData\\Roaming\\Mivo\\User Data"), folder.path());
  EXPECT_TRUE(Utils::IsExistingDirectory(folder.path()));
}

// APPDATA, LOCALAPPDATA or TEMP naming another profile, or the way to it through a link:
// refused with a line, and nothing there is touched. The cause stays in the last error for
// the caller's own line, past the walk's.
TEST_F(UserFoldersElevated, FolderOutsideTheProfileIsRefused) {
  const struct {
    const wchar_t* variable;
    UserFolder which;
  } cases[] = {
      {L"APPDATA", UserFolder::kRoaming},
      {L"LOCALAPPDATA", UserFolder::kLocal},
      {L"TEMP", UserFolder::kTemp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.variable));
    CScopedEnvVar variable(c.variable, scratch_.Join(L"other\\AppData\\Roaming"));
    CWalkedFolder folder;
    const WalkResult walked = Utils::OpenUserFolder(c.which, L"Mivo\\User Data", true, &folder);
    const DWORD error = GetLastError();
    EXPECT_EQ(WalkResult::kRefused, walked);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    EXPECT_FALSE(folder.valid());
  }
  EXPECT_NE(std::string::npos, Log().find("User folder str size:")) << Log();
  EXPECT_NE(std::string::npos, Log().find("refused")) << Log();

  if (test_unix_link::UnixPath(scratch_.path()).empty()) return;
  link_ = scratch_.Join(L"profile\\Linked");
  ASSERT_TRUE(test_unix_link::Make(link_, scratch_.Join(L"other\\AppData")));
  CScopedEnvVar roaming(L"APPDATA", scratch_.Join(L"profile\\Linked\\Roaming"));
  CWalkedFolder folder;
  const WalkResult walked = Utils::OpenUserFolder(UserFolder::kRoaming, L"Mivo", false, &folder);
  const DWORD error = GetLastError();
  EXPECT_EQ(WalkResult::kLinked, walked);
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_ACCESS_FILE), error);
  EXPECT_TRUE(Utils::IsExistingFile(scratch_.Join(L"other\\AppData\\Roaming\\Mivo\\User Data\\keep.txt")));
}

// A file in a folder of the user's: deleted from the folder held from the profile, never
// through a link at its name, and not at all in a folder outside the profile. A folder
// only administrators write keeps its road by path.
TEST_F(UserFoldersElevated, FileInAUsersFolderIsDeletedOnlyInsideTheProfile) {
  const std::wstring victim = scratch_.Join(L"other\\AppData\\Roaming\\Mivo\\User Data\\keep.txt");
  const std::wstring desktop = scratch_.Join(L"profile\\Desktop");
  const std::wstring outside = scratch_.Join(L"other\\Desktop");
  for (const std::wstring& file : {Utils::JoinPath(desktop, L"Mivo.lnk"), Utils::JoinPath(outside, L"Mivo.lnk"),
                                   Utils::JoinPath(outside, L"Common.lnk")}) {
    Utils::EnsureDirectory(Utils::GetDirectoryPart(file), false);
    ASSERT_EQ(4, Utils::WriteStringToFile(file, "lnk!", false));
  }
  const struct {
    const wchar_t* path;
    Utils::FolderWriter writer;
    bool deleted;
    bool gone;
  } cases[] = {
      {L"profile\\Desktop\\Mivo.lnk", Utils::FolderWriter::kUser, true, true},
      {L"profile\\Desktop\\Missing.lnk", Utils::FolderWriter::kUser, true, true},
      {L"profile\\Missing\\Mivo.lnk", Utils::FolderWriter::kUser, true, true},
      {L"other\\Desktop\\Mivo.lnk", Utils::FolderWriter::kUser, false, false},
      {L"other\\Desktop\\Common.lnk", Utils::FolderWriter::kAdministrators, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.path));
    EXPECT_EQ(c.deleted, Utils::DeleteFileInFolder(scratch_.Join(c.path), c.writer));
    EXPECT_EQ(c.gone, !Utils::IsExistingFile(scratch_.Join(c.path)));
  }
  EXPECT_NE(std::string::npos, Log().find("not deleted, folder outside the trusted root")) << Log();

  if (test_unix_link::UnixPath(scratch_.path()).empty()) return;
  link_ = Utils::JoinPath(desktop, L"Linked.lnk");
  ASSERT_TRUE(test_unix_link::Make(link_, victim));
  EXPECT_FALSE(Utils::DeleteFileInFolder(link_, Utils::FolderWriter::kUser));
  std::string kept;
  EXPECT_TRUE(Utils::ReadFileToString(victim, &kept));
  EXPECT_EQ("keep", kept);
}

}  // namespace
