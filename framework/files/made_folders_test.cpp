#include "framework/files/made_folders.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

bool IsFolder(const std::wstring& path) { return PathIsDirectoryW(path.c_str()) != FALSE; }

// Machine-wide, every level made gets the ACL Program Files gives; levels that were there
// keep theirs, and a file where a level should be is no folder.
TEST(MadeFolders, MachineWideLevelsAreMadeForAdministrators) {
  CTestScratchDir scratch;
  const std::wstring deepest = scratch.Join(L"Apps\\Tools\\Mivo");
  Utils::CMadeFolders made;
  ASSERT_TRUE(made.Make(deepest + L"\\", true, Utils::MadeFolderAcl::kMachineWide));
  EXPECT_NE(nullptr, made.folder());
  for (const wchar_t* level : {L"Apps", L"Apps\\Tools", L"Apps\\Tools\\Mivo"}) {
    SCOPED_TRACE(Utils::WideToUtf8(level));
    testing_acl::ExpectOnlyAdministratorsMayChange(scratch.Join(level));
  }
  // All there already: nothing to make, and the answer is still yes.
  Utils::CMadeFolders again;
  EXPECT_TRUE(again.Make(deepest, true, Utils::MadeFolderAcl::kMachineWide));
  again.RemoveEmpty();
  EXPECT_TRUE(IsFolder(deepest));
  ASSERT_TRUE(Utils::WriteStringToFile(scratch.Join(L"file"), "x", false) > 0);
  EXPECT_FALSE(again.Make(scratch.Join(L"file\\Mivo"), true, Utils::MadeFolderAcl::kMachineWide));
}

// Taken back, exactly the levels made go, through their own handles: not a level that was
// there before, not one that holds something by then, and not what a path of theirs names
// by then (a level moved aside and another folder put at its name).
TEST(MadeFolders, RemoveTakesBackOnlyWhatWasMade) {
  const struct {
    const char* name;
    const wchar_t* existing;  // made before, by someone else
    const wchar_t* target;
    const wchar_t* filled;    // gets a file after the making ("" none)
    const wchar_t* swapped;   // moved aside after the making, an empty folder put at its name
    const wchar_t* left;      // what is there afterwards, ';' between
  } cases[] = {
      {"levels made below one there", L"Apps", L"Apps\\Tools\\Mivo", L"", L"", L"Apps"},
      {"a made level that holds a file", L"", L"Apps\\Tools\\Mivo", L"Apps\\Tools", L"", L"Apps;Apps\\Tools"},
      {"a made level moved aside", L"", L"Apps\\Mivo", L"", L"Apps\\Mivo", L"Apps;Apps\\Mivo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestScratchDir scratch;
    if (*c.existing) {
      ASSERT_TRUE(Utils::EnsureDirectory(scratch.Join(c.existing), false));
    }
    Utils::CMadeFolders made;
    ASSERT_TRUE(made.Make(scratch.Join(c.target), true, Utils::MadeFolderAcl::kInherited));
    ASSERT_TRUE(IsFolder(scratch.Join(c.target)));
    if (*c.filled) {
      ASSERT_GT(Utils::WriteStringToFile(scratch.Join(c.filled) + L"\\mine.txt", "x", false), 0);
    }
    if (*c.swapped) {
      ASSERT_TRUE(MoveFileW(scratch.Join(c.swapped).c_str(), scratch.Join(L"aside").c_str()));
      ASSERT_TRUE(CreateDirectoryW(scratch.Join(c.swapped).c_str(), nullptr));
    }
    made.RemoveEmpty();
    std::wstring left;
    for (const wchar_t* level : {L"Apps", L"Apps\\Tools", L"Apps\\Tools\\Mivo", L"Apps\\Mivo"}) {
      if (IsFolder(scratch.Join(level))) left += (left.empty() ? L"" : L";") + std::wstring(level);
    }
    EXPECT_EQ(c.left, left);
  }
}

// Without its parents, only a folder whose parent is there is made.
TEST(MadeFolders, OneLevelNeedsItsParent) {
  CTestScratchDir scratch;
  Utils::CMadeFolders made;
  EXPECT_FALSE(made.Make(scratch.Join(L"absent\\Mivo"), false, Utils::MadeFolderAcl::kInherited));
  EXPECT_FALSE(IsFolder(scratch.Join(L"absent")));
  EXPECT_TRUE(made.Make(scratch.Join(L"Mivo"), false, Utils::MadeFolderAcl::kInherited));
  EXPECT_TRUE(Utils::IsDirectoryWritable(made.folder()));
  made.RemoveEmpty();
  EXPECT_FALSE(IsFolder(scratch.Join(L"Mivo")));
}

}  // namespace
