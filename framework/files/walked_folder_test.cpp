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

}  // namespace
