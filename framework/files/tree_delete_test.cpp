#include "framework/files/tree_delete.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/text_conversion.h"

namespace {

using Utils::TreeDeleteStage;

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The same files in the tree to delete and in a victim folder outside it, so that a delete
// sent into the victim would find every name it looks for.
const char* const kFiles[] = {"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt", "sub\\deeper\\d.txt"};

void LayOutFiles(const std::wstring& folder) {
  for (const char* file : kFiles) {
    const std::wstring path = Utils::JoinPath(folder, Utils::Utf8ToWide(file));
    Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
    ASSERT_EQ(4, Utils::WriteStringToFile(path, "keep", false));
  }
}

std::string MissingFiles(const std::wstring& folder) {
  std::string missing;
  for (const char* file : kFiles) {
    std::string bytes;
    Utils::ReadFileToString(Utils::JoinPath(folder, Utils::Utf8ToWide(file)), &bytes);
    if (bytes != "keep") missing += std::string(file) + " ";
  }
  return missing;
}

// scratch\root is the caller's known folder, scratch\root\tree the tree, scratch\victim the
// folder a swapped-in link leads to. Links the test planted go before the scratch folder.
class TreeDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
    LayOutFiles(tree_);
    LayOutFiles(victim_);
  }
  void TearDown() override {
    Utils::SetTreeDeleteHookForTesting(nullptr);
    RemoveLinks();
  }

  // All in one Linux process: each costs a Wine process start, the most of this test's time.
  void RemoveLinks() {
    if (links_.empty()) return;
    std::wstring command = L"/bin/rm -f";
    for (const std::wstring& link : links_) command += L" \"" + test_unix_link::UnixPath(link) + L"\"";
    test_unix_link::RunUnix(command);
    for (const std::wstring& link : links_) {
      test_unix_link::WaitForAttributes(link, [](DWORD attributes) { return attributes == INVALID_FILE_ATTRIBUTES; });
    }
    links_.clear();
  }

  // Renames folder away and puts a link to the victim's folder of the same place in its
  // stead, as a user who owns the tree can while an elevated delete runs.
  void SwapForLink(const std::wstring& folder, const std::wstring& victim_folder) {
    ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + L".moved").c_str())) << GetLastError();
    links_.push_back(folder);
    ASSERT_TRUE(test_unix_link::Make(folder, victim_folder));
  }

  CTestScratchDir scratch_;
  const std::wstring root_ = scratch_.Join(L"root");
  const std::wstring tree_ = scratch_.Join(L"root\\tree");
  const std::wstring victim_ = scratch_.Join(L"victim");
  std::vector<std::wstring> links_;
};

// With a folder whose listing takes many reads (the walk keeps one small batch of a
// listing at a time, while it deletes what it has read) and a read-only file.
TEST_F(TreeDelete, DeletesTheTreeBelowTheRoot) {
  const std::wstring big = Utils::JoinPath(tree_, L"big");
  ASSERT_TRUE(Utils::EnsureDirectory(big, false));
  for (int i = 0; i < 300; ++i) {
    const std::wstring name = L"entry-with-a-name-long-enough-to-fill-batches-" + std::to_wstring(i);
    ASSERT_EQ(1, Utils::WriteStringToFile(Utils::JoinPath(big, name), "x", false));
  }
  const std::wstring read_only = Utils::JoinPath(tree_, L"sub\\read_only.txt");
  ASSERT_EQ(1, Utils::WriteStringToFile(read_only, "x", false));
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(Utils::DeleteDirectoryUnder(root_, tree_));
  EXPECT_FALSE(Exists(tree_));
  EXPECT_TRUE(Exists(root_));
}

// A process whose current directory is in the tree holds that folder shared for reading
// and writing only: the folder stays, what is in it goes.
TEST_F(TreeDelete, FolderHeldAsACurrentDirectoryLosesItsFiles) {
  const std::wstring sub = Utils::JoinPath(tree_, L"sub");
  CScopedKernelHandle held(CreateFileW(sub.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(held.valid());
  EXPECT_FALSE(Utils::DeleteDirectoryUnder(root_, tree_));
  EXPECT_TRUE(Exists(sub));
  EXPECT_FALSE(Exists(Utils::JoinPath(sub, L"b.txt")));
  EXPECT_FALSE(Exists(Utils::JoinPath(sub, L"deeper")));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree_, L"a.txt")));
}

// Each swap is made at one point of a running delete; what the delete did before it and
// does after it never reaches into the victim.
TEST_F(TreeDelete, FolderSwappedForALinkDuringTheDeleteKeepsTheVictimWhole) {
  const struct {
    const char* what;
    TreeDeleteStage stage;
    const wchar_t* at;       // the folder whose stage triggers the swap, below root
    const wchar_t* swapped;  // the folder swapped for a link, below root
  } cases[] = {
      {"the top, after the check", TreeDeleteStage::kChecked, L"tree", L"tree"},
      {"the top, after its listing", TreeDeleteStage::kListed, L"tree", L"tree"},
      {"one level down, after the top's listing", TreeDeleteStage::kListed, L"tree", L"tree\\sub"},
      {"one level down, after its own listing", TreeDeleteStage::kListed, L"tree\\sub", L"tree\\sub"},
      {"two levels down, after its own listing", TreeDeleteStage::kListed, L"tree\\sub\\deeper",
       L"tree\\sub\\deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveLinks();
    Utils::DeleteDirectory(root_, false);
    LayOutFiles(tree_);
    const std::wstring at = Utils::JoinPath(root_, c.at);
    const std::wstring swapped = Utils::JoinPath(root_, c.swapped);
    // The victim's folder in the same place below it as the swapped one below the tree.
    const std::wstring below_tree = std::wstring(c.swapped).substr(4);
    const std::wstring victim_folder =
        below_tree.empty() ? victim_ : Utils::JoinPath(victim_, below_tree.substr(1));
    bool swapped_once = false;
    Utils::SetTreeDeleteHookForTesting([&](TreeDeleteStage stage, const std::wstring& folder) {
      if (swapped_once || stage != c.stage || _wcsicmp(folder.c_str(), at.c_str()) != 0) return;
      swapped_once = true;
      SwapForLink(swapped, victim_folder);
    });
    Utils::DeleteDirectoryUnder(root_, tree_);
    Utils::SetTreeDeleteHookForTesting(nullptr);
    EXPECT_TRUE(swapped_once);
    EXPECT_EQ("", MissingFiles(victim_));
  }
}

// A link inside the tree goes at most as a link: what it points at stays, an empty folder
// and a single file included (Wine reaches a link only through its target, and a delete
// through that handle takes the target).
TEST_F(TreeDelete, LinkInsideTheTreeLeavesWhatItPointsAt) {
  Utils::EnsureDirectory(scratch_.Join(L"empty"), false);
  const struct {
    const wchar_t* link;
    const wchar_t* target;
  } cases[] = {
      {L"folder_link", L"victim"},
      {L"empty_link", L"empty"},
      {L"sub\\file_link", L"victim\\a.txt"},
  };
  // Made by one Linux process, as RemoveLinks removes them.
  std::wstring script;
  for (const auto& c : cases) {
    links_.push_back(Utils::JoinPath(tree_, c.link));
    script += L"ln -s '" + test_unix_link::UnixPath(scratch_.Join(c.target)) + L"' '" +
              test_unix_link::UnixPath(links_.back()) + L"'; ";
  }
  test_unix_link::RunUnix(L"/bin/sh -c \"" + script + L"\"");
  for (const std::wstring& link : links_) {
    ASSERT_TRUE(test_unix_link::WaitForAttributes(
        link, [](DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }))
        << Utils::WideToUtf8(link);
  }
  Utils::DeleteDirectoryUnder(root_, tree_);
  EXPECT_EQ("", MissingFiles(victim_));
  EXPECT_TRUE(Exists(scratch_.Join(L"empty")));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree_, L"a.txt")));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree_, L"sub\\deeper")));
}

// A component between the root and the tree that is a link, or a tree named outside the
// root or through "..", leaves everything where it is.
TEST_F(TreeDelete, TreeNotPlainlyBelowTheRootIsLeftAlone) {
  Utils::EnsureDirectory(scratch_.Join(L"root\\via"), false);
  links_.push_back(scratch_.Join(L"root\\via\\link"));
  ASSERT_TRUE(test_unix_link::Make(links_.back(), scratch_.path()));
  const struct {
    const wchar_t* root;
    const wchar_t* directory;
  } cases[] = {
      {L"root", L"root\\via\\link\\victim"},  // a link between root and tree
      {L"root", L"root\\via\\link"},          // a link as the tree: removed as a link at most
      {L"root", L"root\\..\\victim"},
      {L"root\\tree", L"victim"},
      {L"root", L"root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.directory));
    Utils::DeleteDirectoryUnder(scratch_.Join(c.root), scratch_.Join(c.directory));
    EXPECT_EQ("", MissingFiles(victim_));
    EXPECT_EQ("", MissingFiles(tree_));
  }
}

TEST_F(TreeDelete, HeldMarkerKeepsTheTreeWhole) {
  const std::wstring marker = Utils::JoinPath(tree_, L"in_use.lock");
  ASSERT_EQ(1, Utils::WriteStringToFile(marker, "x", false));
  {
    // Held as a running owner holds it: not shared.
    CScopedKernelHandle held(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(Utils::DeleteDirectoryUnder(root_, tree_, L"in_use.lock"));
    EXPECT_EQ("", MissingFiles(tree_));
  }
  EXPECT_TRUE(Utils::DeleteDirectoryUnder(root_, tree_, L"in_use.lock"));
  EXPECT_FALSE(Exists(tree_));
  // No marker at all: nothing holds the tree.
  LayOutFiles(tree_);
  EXPECT_TRUE(Utils::DeleteDirectoryUnder(root_, tree_, L"in_use.lock"));
  EXPECT_FALSE(Exists(tree_));
}

// A marker that is a link to a file outside is not the marker: that file stays, and so
// does the tree.
TEST_F(TreeDelete, MarkerThatIsALinkLeavesItsTargetAlone) {
  const std::wstring outside = Utils::JoinPath(victim_, L"a.txt");
  links_.push_back(Utils::JoinPath(tree_, L"in_use.lock"));
  ASSERT_TRUE(test_unix_link::Make(links_.back(), outside));
  EXPECT_FALSE(Utils::DeleteDirectoryUnder(root_, tree_, L"in_use.lock"));
  EXPECT_EQ("", MissingFiles(victim_));
  EXPECT_EQ("", MissingFiles(tree_));
}

// A tree planted far deeper than any the suite makes: deleted down to the depth limit
// without exhausting anything, the rest left with one line.
TEST_F(TreeDelete, DeepTreeIsDeletedDownToTheLimit) {
  CTestScratchDir log_dir;
  OpenLogFile(log_dir.path(), L"deep.log");
  SetLogEncodeDisabled(true);
  const std::wstring deep = Utils::JoinPath(tree_, L"deep");
  ASSERT_TRUE(Utils::EnsureDirectory(deep, false));
  // Made on the Linux side by one process, one level at a time: the whole path is far
  // beyond what a call by path takes, and Wine resolves every level of a path anew.
  test_unix_link::RunUnix(L"/usr/bin/python3 -c \"import os; os.chdir('" + test_unix_link::UnixPath(deep) +
                          L"'); [(open('f.txt', 'w').close(), os.mkdir('d'), os.chdir('d')) for _ in range(5000)]; "
                          L"open('" + test_unix_link::UnixPath(Utils::JoinPath(tree_, L"made.txt")) +
                          L"', 'w').close()\"");
  ASSERT_TRUE(test_unix_link::WaitForAttributes(
      Utils::JoinPath(tree_, L"made.txt"), [](DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }));
  EXPECT_FALSE(Utils::DeleteDirectoryUnder(root_, tree_));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree_, L"a.txt")));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree_, L"sub")));
  EXPECT_FALSE(Exists(Utils::JoinPath(deep, L"f.txt")));
  EXPECT_FALSE(Exists(Utils::JoinPath(deep, L"d\\f.txt")));
  EXPECT_TRUE(Exists(Utils::JoinPath(deep, L"d")));
  std::string log;
  Utils::ReadFileToString(log_dir.Join(L"deep.log"), &log);
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("lies deeper than 512 levels", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(1u, lines) << log.substr(0, 4000);
  EXPECT_EQ(std::string::npos, log.find("failed")) << log.substr(0, 4000);
  // What is left goes from the Linux side, which has no depth limit.
  test_unix_link::RunUnix(L"/bin/rm -rf \"" + test_unix_link::UnixPath(deep) + L"\"");
  test_unix_link::WaitForAttributes(deep, [](DWORD attributes) { return attributes == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace
