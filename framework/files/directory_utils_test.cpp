#include "framework/files/directory_utils.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_pending_renames.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

TEST(DirectoryUtils, EnsureDirectory) {
  CTestScratchDir dir;
  EXPECT_TRUE(Utils::EnsureDirectory(dir.Join(L"a\\b\\c"), false));
  EXPECT_TRUE(PathIsDirectoryW(dir.Join(L"a\\b\\c").c_str()));

  Utils::WriteStringToFile(dir.Join(L"blocked"), "x", false);
  EXPECT_FALSE(Utils::EnsureDirectory(dir.Join(L"blocked"), false));
  EXPECT_TRUE(Utils::EnsureDirectory(dir.Join(L"blocked"), true));
  EXPECT_TRUE(PathIsDirectoryW(dir.Join(L"blocked").c_str()));
}

TEST(DirectoryUtils, DeleteDirectoryRemovesReadOnlyFiles) {
  CTestScratchDir dir;
  const std::wstring tree = dir.Join(L"tree");
  Utils::EnsureDirectory(Utils::JoinPath(tree, L"sub\\deeper"), false);
  Utils::WriteStringToFile(Utils::JoinPath(tree, L"sub\\ro.txt"), "x", false);
  SetFileAttributesW(Utils::JoinPath(tree, L"sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Utils::WriteStringToFile(Utils::JoinPath(tree, L"sub\\deeper\\\x65e5\x672c.txt"), "x", false);
  EXPECT_TRUE(Utils::DeleteDirectory(tree, false));
  EXPECT_FALSE(Exists(tree));
}

// A path that came out empty or relative (an unset folder, an unregistered install
// directory, a failed folder lookup followed by a name) must not be taken from the
// current directory.
TEST(DirectoryUtils, DeleteDirectoryOfAPathThatIsNotFullDeletesNothing) {
  CTestScratchDir dir;
  Utils::EnsureDirectory(dir.Join(L"sub"), false);
  Utils::WriteStringToFile(dir.Join(L"sub\\keep.txt"), "x", false);
  Utils::WriteStringToFile(dir.Join(L"keep.txt"), "x", false);
  wchar_t previous[MAX_PATH] = {};
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, previous));
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Join(L"sub").c_str()));
  for (const wchar_t* path : {L"", L".", L"..", L"..\\sub", L"sub"}) {
    EXPECT_TRUE(Utils::DeleteDirectory(path, false)) << path;
  }
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(Exists(dir.Join(L"keep.txt")));
  EXPECT_TRUE(Exists(dir.Join(L"sub\\keep.txt")));
}

TEST(DirectoryUtils, DeleteDirectoryLeavesWhatIsInUse) {
  CTestScratchDir dir;
  const std::wstring tree = dir.Join(L"tree");
  Utils::EnsureDirectory(Utils::JoinPath(tree, L"busy"), false);
  Utils::EnsureDirectory(Utils::JoinPath(tree, L"free"), false);
  const std::wstring busy = Utils::JoinPath(tree, L"busy\\open.dll");
  Utils::WriteStringToFile(busy, "x", false);
  Utils::WriteStringToFile(Utils::JoinPath(tree, L"free\\a.txt"), "x", false);
  Utils::WriteStringToFile(Utils::JoinPath(tree, L"top.txt"), "x", false);
  OpenLogFile(dir.path(), L"delete.log");
  SetLogEncodeDisabled(true);
  {
    // Open elsewhere without delete sharing, as a running program holds its files.
    CScopedKernelHandle open(CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(open.valid());
    EXPECT_TRUE(Utils::DeleteDirectory(tree, false));
    EXPECT_TRUE(Exists(busy));
    EXPECT_FALSE(Exists(Utils::JoinPath(tree, L"free")));
    EXPECT_FALSE(Exists(Utils::JoinPath(tree, L"top.txt")));

    // Asked to, the file that stays is deleted at the next restart.
    EXPECT_TRUE(Utils::DeleteDirectory(tree, true));
    EXPECT_NE(std::wstring::npos, PendingFileRenames().find(busy)) << "not registered for restart";
  }
  std::string log;
  Utils::ReadFileToString(dir.Join(L"delete.log"), &log);
  EXPECT_NE(std::string::npos, log.find("[ERRO]")) << log;
  EXPECT_NE(std::string::npos, log.find("Delete file str size:")) << log;
  // The file's directory and the tree's top stay.
  size_t directories = 0;
  for (size_t at = 0; (at = log.find("Delete directory str size:", at)) != std::string::npos; ++at) {
    ++directories;
  }
  EXPECT_EQ(4u, directories) << log;
  EXPECT_EQ(std::string::npos, log.find("Set restart delete file")) << log;
  EXPECT_TRUE(Utils::DeleteDirectory(tree, false));
  EXPECT_FALSE(Exists(tree));
}

// A directory link inside the tree (the harness makes a Linux symbolic link, which Wine
// shows as a reparse point) is never entered: what it points at stays. Windows removes
// the link itself; Wine opens only the link's target, and a delete through that would
// take the target, so there the link and the tree above it stay.
TEST(DirectoryUtils, DeleteDirectoryDoesNotEnterLinks) {
  const std::wstring fixture = Utils::GetEnvVar(L"ORVEL_LINK_FIXTURE");
  if (fixture.empty()) GTEST_SKIP() << "ORVEL_LINK_FIXTURE not set";
  const std::wstring tree = Utils::JoinPath(fixture, L"tree");
  const std::wstring link = Utils::JoinPath(tree, L"link");
  const std::wstring outside = Utils::JoinPath(fixture, L"outside\\keep.txt");
  ASSERT_TRUE(Exists(Utils::JoinPath(link, L"keep.txt")));
  const DWORD attributes = GetFileAttributesW(link.c_str());
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
  ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

  Utils::WriteStringToFile(Utils::JoinPath(tree, L"inside.txt"), "x", false);

  EXPECT_TRUE(Utils::DeleteDirectory(tree, false));
  EXPECT_TRUE(Exists(outside));
  EXPECT_FALSE(Exists(Utils::JoinPath(tree, L"inside.txt")));
  EXPECT_EQ(Exists(link), Exists(tree));
}

// Given as the tree itself, a link is removed as a link too (under Wine it stays, as
// above), and what it points at stays whole.
TEST(DirectoryUtils, DeleteDirectoryOfALinkKeepsWhatItPointsAt) {
  const std::wstring fixture = Utils::GetEnvVar(L"ORVEL_LINK_FIXTURE");
  if (fixture.empty()) GTEST_SKIP() << "ORVEL_LINK_FIXTURE not set";
  const std::wstring link = Utils::JoinPath(fixture, L"tree\\link");
  const std::wstring outside = Utils::JoinPath(fixture, L"outside\\keep.txt");
  ASSERT_TRUE(Utils::IsReparsePoint(link));
  EXPECT_FALSE(Utils::IsReparsePoint(Utils::JoinPath(fixture, L"outside")));

  EXPECT_TRUE(Utils::DeleteDirectory(link, true));
  EXPECT_TRUE(Exists(outside));
  EXPECT_EQ(std::wstring::npos, PendingFileRenames().find(L"keep.txt"));
}

TEST(DirectoryUtils, IsDirectoryWritable) {
  CTestScratchDir dir;
  // A user's file of the old probe's name is neither overwritten nor removed.
  Utils::WriteStringToFile(dir.Join(L"writable_test.txt"), "mine", false);
  EXPECT_TRUE(Utils::IsDirectoryWritable(dir.path()));
  std::string kept;
  EXPECT_EQ(4, Utils::ReadFileToString(dir.Join(L"writable_test.txt"), &kept));
  EXPECT_EQ("mine", kept);
  // Nothing else is left behind.
  WIN32_FIND_DATAW entry = {};
  CScopedFindHandle find(FindFirstFileW(dir.Join(L"writable_test_*").c_str(), &entry));
  EXPECT_FALSE(find.valid());

  EXPECT_FALSE(Utils::IsDirectoryWritable(dir.Join(L"missing")));
}

TEST(DirectoryUtils, SymlinkRealPath) {
  CTestScratchDir dir;
  const std::wstring plain = dir.Join(L"plain");
  Utils::EnsureDirectory(plain, false);
  // Without a trailing backslash the answer is the path with one.
  EXPECT_EQ(0, _wcsicmp((plain + L"\\").c_str(), GetSymlinkRealPath(plain).c_str()));
  // Equal to the input: no link in between.
  EXPECT_EQ(L"", GetSymlinkRealPath(GetSymlinkRealPath(plain)));
  EXPECT_EQ(L"", GetSymlinkRealPath(dir.Join(L"missing")));

  // Wine keeps the fixture's link (see above); Windows has removed it by now.
  const std::wstring fixture = Utils::GetEnvVar(L"ORVEL_LINK_FIXTURE");
  if (fixture.empty() || !Exists(Utils::JoinPath(fixture, L"tree\\link"))) return;
  const std::wstring real = GetSymlinkRealPath(Utils::JoinPath(fixture, L"tree\\link\\"));
  EXPECT_EQ(0, _wcsicmp(Utils::JoinPath(fixture, L"outside\\").c_str(), real.c_str())) << real;
}

}  // namespace
