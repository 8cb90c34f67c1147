#include "framework/files/walked_folder.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/system/folder_security.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/text_conversion.h"

namespace {

using Utils::CWalkedFolder;
using Utils::NoFollowOpen;
using Utils::WalkResult;

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

std::string Read(const std::wstring& path) {
  std::string bytes;
  Utils::ReadFileToString(path, &bytes);
  return bytes;
}

const wchar_t* const kFiles[] = {L"a.txt", L"sub\\b.txt"};

void LayOut(const std::wstring& folder) {
  for (const wchar_t* file : kFiles) {
    const std::wstring path = Utils::JoinPath(folder, file);
    Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
    ASSERT_EQ(4, Utils::WriteStringToFile(path, "keep", false));
  }
}

std::string Missing(const std::wstring& folder) {
  std::string missing;
  for (const wchar_t* file : kFiles) {
    if (Read(Utils::JoinPath(folder, file)) != "keep") missing += Utils::WideToUtf8(file) + " ";
  }
  return missing;
}

// scratch\root is the trusted root, scratch\root\user the user's folder, scratch\victim
// what a planted link leads to.
class WalkedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
    LayOut(user_);
    LayOut(victim_);
  }
  void TearDown() override {
    Utils::SetWalkHookForTesting(nullptr);
    Utils::SetReplaceHookForTesting(nullptr);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
  }
  void Link(const std::wstring& link, const std::wstring& target) {
    links_.push_back(link);
    ASSERT_TRUE(test_unix_link::Make(link, target));
  }
  void SwapForLink(const std::wstring& folder, const std::wstring& target) {
    ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + L".moved").c_str())) << GetLastError();
    Link(folder, target);
  }

  CTestScratchDir scratch_;
  const std::wstring root_ = scratch_.Join(L"root");
  const std::wstring user_ = scratch_.Join(L"root\\user");
  const std::wstring victim_ = scratch_.Join(L"victim");
  std::vector<std::wstring> links_;
};

TEST_F(WalkedFolder, WalksAndMakesLevels) {
  CWalkedFolder folder;
  EXPECT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_, L"user\\sub", false, &folder));
  EXPECT_EQ(Utils::JoinPath(user_, L"sub"), folder.path());
  EXPECT_EQ(WalkResult::kMissing, CWalkedFolder::Open(root_, L"user\\new\\deeper", false, &folder));
  EXPECT_FALSE(folder.valid());
  EXPECT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_ + L"\\", L"user\\new\\deeper", true, &folder));
  EXPECT_TRUE(Utils::IsExistingDirectory(Utils::JoinPath(user_, L"new\\deeper")));
  EXPECT_EQ(WalkResult::kBadName, CWalkedFolder::Open(root_, L"user\\..\\..", false, &folder));
  EXPECT_EQ(WalkResult::kMissing, CWalkedFolder::Open(scratch_.Join(L"none"), L"", false, &folder));
  // A file where a folder should be.
  EXPECT_EQ(WalkResult::kFailed, CWalkedFolder::Open(root_, L"user\\a.txt", false, &folder));
}

// A link on any level, there before the walk, made in the walk's way or swapped in right
// after a level was opened: refused, named, and the victim keeps its files.
TEST_F(WalkedFolder, LinkOnTheWayIsRefused) {
  Link(Utils::JoinPath(user_, L"to_victim"), victim_);
  CWalkedFolder folder;
  EXPECT_EQ(WalkResult::kLinked, CWalkedFolder::Open(root_, L"user\\to_victim\\sub", true, &folder));
  EXPECT_EQ(Utils::JoinPath(user_, L"to_victim"), folder.path());
  EXPECT_FALSE(folder.valid());

  static std::function<void(const std::wstring&)> swap;
  swap = [&](const std::wstring& path) {
    if (_wcsicmp(path.c_str(), Utils::JoinPath(user_, L"sub").c_str()) == 0) {
      SwapForLink(path, Utils::JoinPath(victim_, L"sub"));
    }
  };
  Utils::SetWalkHookForTesting([](const std::wstring& path) { swap(path); });
  EXPECT_EQ(WalkResult::kLinked, CWalkedFolder::Open(root_, L"user\\sub", false, &folder));
  Utils::SetWalkHookForTesting(nullptr);
  EXPECT_EQ("", Missing(victim_));
}

// Files through the held folder: written, appended, renamed, listed and deleted there.
TEST_F(WalkedFolder, WorksOnFilesOfTheHeldFolder) {
  CWalkedFolder folder;
  ASSERT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_, L"user", false, &folder));
  EXPECT_TRUE(folder.WriteWholeFile(L"new.txt", "one")) << GetLastError();
  EXPECT_TRUE(folder.WriteWholeFile(L"new.txt", "two"));
  EXPECT_EQ("two", Read(Utils::JoinPath(user_, L"new.txt")));
  CScopedKernelHandle file;
  ASSERT_EQ(NoFollowOpen::kOpened, folder.OpenFileForAppend(L"new.txt", &file));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), "+", 1, &written, nullptr));
  file.reset();
  EXPECT_EQ("two+", Read(Utils::JoinPath(user_, L"new.txt")));
  EXPECT_TRUE(folder.RenameChild(L"new.txt", L"renamed.txt"));
  EXPECT_EQ("two+", Read(Utils::JoinPath(user_, L"renamed.txt")));
  std::vector<std::wstring> folders;
  EXPECT_TRUE(folder.ListChildFolders(&folders));
  EXPECT_EQ(std::vector<std::wstring>{L"sub"}, folders);
  EXPECT_TRUE(folder.DeleteChildFile(L"renamed.txt"));
  EXPECT_TRUE(folder.DeleteChildFile(L"renamed.txt"));  // gone already
  EXPECT_FALSE(Exists(Utils::JoinPath(user_, L"renamed.txt")));
  EXPECT_TRUE(folder.DeleteChildTree(L"sub"));
  EXPECT_FALSE(Exists(Utils::JoinPath(user_, L"sub")));
  EXPECT_FALSE(folder.DeleteSelfIfEmpty());  // a.txt is still there
  EXPECT_TRUE(folder.DeleteChildFile(L"a.txt"));
  EXPECT_TRUE(folder.DeleteSelfIfEmpty());
  EXPECT_FALSE(folder.valid());
  EXPECT_FALSE(Exists(user_));
}

// A file replaced whole: a temporary file a killed run left goes first; a failure of any
// step (at the name a folder, the write refused between write and rename) leaves the old
// file as it was, no temporary file, and the step's error.
TEST_F(WalkedFolder, AFileReplacedWholeIsTheOldOrTheNewOneNeverAPart) {
  CWalkedFolder folder;
  ASSERT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_, L"user", false, &folder));
  const std::wstring temporary = Utils::JoinPath(user_, L"a.txt.tmp");
  EXPECT_EQ(L"a.txt.tmp", Utils::ReplacementName(L"a.txt"));
  ASSERT_EQ(4, Utils::WriteStringToFile(temporary, "left", false));
  SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(folder.ReplaceFileWhole(L"a.txt", "new")) << GetLastError();
  EXPECT_EQ("new", Read(Utils::JoinPath(user_, L"a.txt")));
  EXPECT_FALSE(Exists(temporary));

  // The hook stands where the rename comes next: the temporary file holds the bytes whole.
  std::string seen;
  Utils::SetReplaceHookForTesting([&seen](const std::wstring& path) {
    // Shared for delete: the writer holds the file with delete access.
    CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    char buffer[16] = {};
    DWORD got = 0;
    if (file.valid() && ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) seen.assign(buffer, got);
    SetLastError(ERROR_DISK_FULL);
    return false;
  });
  EXPECT_FALSE(folder.ReplaceFileWhole(L"a.txt", "newer"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  Utils::SetReplaceHookForTesting(nullptr);
  EXPECT_EQ("newer", seen);
  EXPECT_EQ("new", Read(Utils::JoinPath(user_, L"a.txt")));
  EXPECT_FALSE(Exists(temporary));

  EXPECT_FALSE(folder.ReplaceFileWhole(L"sub", "file"));
  EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  EXPECT_TRUE(Utils::IsExistingDirectory(Utils::JoinPath(user_, L"sub")));
  EXPECT_FALSE(Exists(Utils::JoinPath(user_, L"sub.tmp")));
  EXPECT_FALSE(folder.ReplaceFileWhole(L"..\\a.txt", "out"));
  EXPECT_FALSE(Exists(Utils::JoinPath(root_, L"a.txt")));
}

// A file name that is a link to a file outside (Wine shows it as a plain file) or a
// second name of one: nothing is written, deleted or renamed through it.
TEST_F(WalkedFolder, FileLinksAreNeverFollowed) {
  const std::wstring outside = Utils::JoinPath(victim_, L"a.txt");
  Link(Utils::JoinPath(user_, L"link.txt"), outside);
  ASSERT_TRUE(CreateHardLinkW(Utils::JoinPath(user_, L"hard.txt").c_str(), outside.c_str(), nullptr));
  CWalkedFolder folder;
  ASSERT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_, L"user", false, &folder));
  CScopedKernelHandle file;
  EXPECT_EQ(NoFollowOpen::kLinked, folder.OpenFileForAppend(L"link.txt", &file));
  EXPECT_EQ(NoFollowOpen::kHardLinked, folder.OpenFileForAppend(L"hard.txt", &file));
  EXPECT_FALSE(file.valid());
  EXPECT_FALSE(folder.DeleteChildFile(L"link.txt"));
  EXPECT_FALSE(folder.RenameChild(L"link.txt", L"moved.txt"));
  // Replacing the name replaces the link, never what it points at.
  folder.WriteWholeFile(L"link.txt", "mine");
  EXPECT_EQ("keep", Read(outside));
  // A link at the temporary name is neither deleted through nor written through.
  Link(Utils::JoinPath(user_, L"hard.txt.tmp"), outside);
  EXPECT_FALSE(folder.ReplaceFileWhole(L"hard.txt", "mine"));
  EXPECT_EQ("keep", Read(outside));
  EXPECT_EQ("", Missing(victim_));
}

// The held folder renamed away and a link to the victim put in its place after the walk:
// what is done through the held folder never reaches the victim.
TEST_F(WalkedFolder, HeldFolderSwappedForALinkKeepsTheVictimWhole) {
  const struct {
    const char* what;
    std::function<void(const CWalkedFolder&)> work;
  } cases[] = {
      {"write", [](const CWalkedFolder& f) { f.WriteWholeFile(L"a.txt", "lost"); }},
      {"replace whole", [](const CWalkedFolder& f) { f.ReplaceFileWhole(L"a.txt", "lost"); }},
      {"append",
       [](const CWalkedFolder& f) {
         CScopedKernelHandle file;
         if (f.OpenFileForAppend(L"a.txt", &file) == NoFollowOpen::kOpened) {
           DWORD written = 0;
           WriteFile(file.get(), "lost", 4, &written, nullptr);
         }
       }},
      {"delete a file", [](const CWalkedFolder& f) { f.DeleteChildFile(L"a.txt"); }},
      {"rename", [](const CWalkedFolder& f) { f.RenameChild(L"a.txt", L"gone.txt"); }},
      {"delete a tree", [](const CWalkedFolder& f) { f.DeleteChildTree(L"sub"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
    links_.clear();
    Utils::DeleteDirectory(root_, false);
    LayOut(user_);
    CWalkedFolder folder;
    ASSERT_EQ(WalkResult::kOpened, CWalkedFolder::Open(root_, L"user", false, &folder));
    SwapForLink(user_, victim_);
    c.work(folder);
    EXPECT_EQ("", Missing(victim_));
  }
}

// Owners as the test names them: Wine makes the Unix user the owner of every file and reads
// a link's descriptor from its target.
std::wstring g_users_path;
std::wstring AdministratorsOwnAllBut(const std::wstring& path) {
  return _wcsicmp(path.c_str(), g_users_path.c_str()) == 0 ? L"S-1-5-21-1004336348-1177238915-682003330-1001"
                                                           : L"S-1-5-32-544";
}

// A link that administrators alone can change, in a folder they alone can change (a
// profile an administrator moved to another disk), leads the walk on; the walk holds the
// folder it leads to and keeps the path it was given. Owned by a user, or in a folder
// others may change, it stops the walk, and nothing is made through it.
TEST_F(WalkedFolder, OnlyALinkAdministratorsAloneCanChangeIsFollowed) {
  const std::wstring link = Utils::JoinPath(user_, L"moved");
  Link(link, victim_);
  const struct {
    const char* name;
    std::wstring users;  // the one path a user owns; empty: administrators own all
    bool others_change_its_folder;
    WalkResult result;
  } cases[] = {
      {"administrators' link in their folder", L"", false, WalkResult::kOpened},
      {"a user's link", link, false, WalkResult::kLinked},
      {"in a folder a user owns", user_, false, WalkResult::kLinked},
      {"in a folder others may change", L"", true, WalkResult::kLinked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_users_path = c.users;
    if (c.others_change_its_folder) {
      ASSERT_TRUE(testing_acl::LetEveryoneChange(user_));
    }
    Utils::SetOwnerReaderForTesting(&AdministratorsOwnAllBut);
    CWalkedFolder folder;
    const WalkResult walked = CWalkedFolder::Open(root_, L"user\\moved\\sub\\made", true, &folder);
    Utils::SetOwnerReaderForTesting(nullptr);
    EXPECT_EQ(c.result, walked);
    if (c.result == WalkResult::kOpened) {
      EXPECT_EQ(Utils::JoinPath(link, L"sub\\made"), folder.path());
      EXPECT_TRUE(folder.WriteWholeFile(L"new.txt", "made"));
      EXPECT_EQ("made", Read(Utils::JoinPath(victim_, L"sub\\made\\new.txt")));
      Utils::DeleteDirectory(Utils::JoinPath(victim_, L"sub\\made"), false);
    } else {
      EXPECT_EQ(link, folder.path());
      EXPECT_FALSE(Exists(Utils::JoinPath(victim_, L"sub\\made")));
    }
  }
  EXPECT_EQ("", Missing(victim_));
}

// Only reparse points that stand for another name are links; a cloud file's placeholder
// or a deduplicated file is the entry itself. Wine gives its links no tag.
TEST(ReparsePoints, OnlyNameSurrogatesAreLinks) {
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  const struct {
    const char* name;
    DWORD attributes;
    DWORD tag;
    bool link;
  } cases[] = {
      {"symbolic link", kReparse, IO_REPARSE_TAG_SYMLINK, true},
      {"mount point", kReparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, true},
      {"Wine's link, no tag", kReparse | FILE_ATTRIBUTE_DIRECTORY, 0, true},
      {"cloud file placeholder", kReparse, 0x9000001Au, false},
      {"deduplicated file", kReparse, IO_REPARSE_TAG_DEDUP, false},
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, false},
      {"unreadable", INVALID_FILE_ATTRIBUTES, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.link, Utils::IsNameSurrogate(c.attributes, c.tag));
    Utils::FolderEntry entry;
    entry.attributes = c.attributes;
    entry.reparse_tag = c.tag;
    EXPECT_EQ(c.link, entry.IsLink());
  }
}

}  // namespace
