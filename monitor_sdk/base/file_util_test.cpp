/*
 * Tests the file helpers and FileEnumerator in a fresh temporary directory per test, with fixtures
 * built by Touch and CreateDirectory. The cases cover nested creation and refusal of paths that
 * are files, the length rule of CreateDirectories, reading, sizing, moving and deleting, listing
 * modes and failure reporting, and the enumerator's kinds, recursion and result cap.
 */
#include "monitor_sdk/base/file_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/scoped_temp_dir.h"

namespace veltrin_base {
namespace {

void Touch(const FilePath& path, const std::string& content = "") {
  // The temporary stream creates or truncates the file, writes content in binary mode and closes
  // at the end of the statement.
  std::ofstream(path.value().c_str(), std::ios::binary) << content;
}

TEST(FileUtilTest, CreateDirectoryMakesParentsAndRefusesFiles) {
  ScopedTempDir dir;
  const FilePath deep = dir.path().Append(L"a\\b\\c");
  EXPECT_TRUE(CreateDirectory(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(CreateDirectory(deep));  // already there
  const FilePath file = dir.path().Append(L"f");
  Touch(file);
  EXPECT_FALSE(CreateDirectory(file));
  // A parent that is a file stops the recursion: CreateDirectory of the file fails, so "sub" is
  // never tried.
  EXPECT_FALSE(CreateDirectory(file.Append(L"sub")));
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_TRUE(RemoveDirectory(deep));
  EXPECT_FALSE(RemoveDirectory(dir.path().Append(L"a")));  // not empty
}

TEST(FileUtilTest, CreateDirectoriesByPrefixes) {
  ScopedTempDir dir;
  EXPECT_TRUE(CreateDirectories(dir.path().Append(L"x\\y\\z")));
  EXPECT_TRUE(DirectoryExists(dir.path().Append(L"x\\y\\z")));
  // A trailing separator makes the last one the end of the string; that prefix is still short, so
  // creation goes ahead.
  EXPECT_TRUE(CreateDirectories(FilePath(dir.path().Append(L"p\\q").value() + L"\\")));
  EXPECT_TRUE(DirectoryExists(dir.path().Append(L"p\\q")));
  EXPECT_TRUE(CreateDirectoryOnce(dir.path().Append(L"p")));  // existing counts
  EXPECT_FALSE(CreateDirectoryOnce(dir.path().Append(L"m\\n")));  // one level only

  const std::wstring long_name(300, L'd');
  // The 300-character component puts the last separator past index 258, so the call fails before
  // any directory is created.
  EXPECT_FALSE(CreateDirectories(dir.path().Append(long_name + L"\\e")));
}

TEST(FileUtilTest, ReadSizeMoveDelete) {
  ScopedTempDir dir;
  std::string content;
  for (int i = 0; i < 1000; ++i) content += std::to_string(i) + ",";  // several pieces
  const FilePath path = dir.path().Append(L"r.txt");
  Touch(path, content);
  EXPECT_EQ(content, ReadFileToString(path));
  EXPECT_EQ("", ReadFileToString(dir.path().Append(L"none")));
  EXPECT_EQ(static_cast<int64_t>(content.size()), FileSizeOf(path));
  EXPECT_EQ(0, FileSizeOf(dir.path().Append(L"none")));
  EXPECT_TRUE(PathExistsAccess(path));

  const FilePath target = dir.path().Append(L"t.txt");
  Touch(target, "old");
  EXPECT_TRUE(Move(path, target));
  EXPECT_EQ(content, ReadFileToString(target));
  // The source is gone after the first move, so a second one fails.
  EXPECT_FALSE(Move(path, target));

  // error starts non-zero to show that success writes 0 into it.
  DWORD error = 1;
  EXPECT_TRUE(DeleteFileWithError(target, &error));
  EXPECT_EQ(0u, error);
  EXPECT_FALSE(DeleteFileWithError(target, &error));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  EXPECT_FALSE(DeleteFileLogged(target));
  EXPECT_FALSE(DeleteFile(target));
  EXPECT_FALSE(PathExistsAccess(target));
}

TEST(FileUtilTest, DeleteFilesGoesOnPastAFailure) {
  ScopedTempDir dir;
  const FilePath a = dir.path().Append(L"a"), b = dir.path().Append(L"b");
  const FilePath held = dir.path().Append(L"held");
  Touch(a);
  Touch(b);
  Touch(held);
  EXPECT_TRUE(DeleteFiles({}));
  EXPECT_TRUE(DeleteFiles({a}));
  EXPECT_FALSE(PathExists(a));
  {
    // Open without delete sharing: this one cannot go, the one after it still does.
    HANDLE h = ::CreateFileW(held.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The list mixes a held file, a missing one and a deletable one; only b goes, and the result
    // is false.
    EXPECT_FALSE(DeleteFiles({held, dir.path().Append(L"none"), b}));
    ::CloseHandle(h);
  }
  EXPECT_TRUE(PathExists(held));
  EXPECT_FALSE(PathExists(b));
}

TEST(FileUtilTest, LastWriteTime) {
  ScopedTempDir dir;
  const FilePath path = dir.path().Append(L"w");
  Touch(path);
  {
    HANDLE h = ::CreateFileW(path.value().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // 2024-03-01 12:00:00.5 UTC
    const int64_t ticks = (1709294400LL * 10000000) + 5000000 + 116444736000000000LL;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // The time is written as raw FILETIME ticks with the epoch offset added, so the read back must
    // take it off again.
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &t));
    ::CloseHandle(h);
  }
  int64_t seconds = 0, nanoseconds = 0;
  ASSERT_TRUE(LastWriteTimeOf(path, &seconds, &nanoseconds));
  EXPECT_EQ(1709294400, seconds);
  // The half second past the whole seconds shows up as nanoseconds.
  EXPECT_EQ(500000000, nanoseconds);
  EXPECT_FALSE(LastWriteTimeOf(dir.path().Append(L"none"), &seconds, &nanoseconds));
}

TEST(FileUtilTest, ListDirectoryNamesByMode) {
  ScopedTempDir dir;
  Touch(dir.path().Append(L"b"));
  Touch(dir.path().Append(L"a"));
  Touch(dir.path().Append(L".hidden"));
  CreateDirectory(dir.path().Append(L"sub"));
  struct Case {
    int mode;
    std::vector<std::wstring> names;
  } cases[] = {
      {kListFiles, {L"a", L"b"}},
      {kListDirectories, {L"sub"}},
      {kListBoth, {L"a", L"b", L"sub"}},
      {7, {L"a", L"b", L"sub"}},
  };
  // Mode 7 is neither files nor directories, so it lists both; ".hidden" never appears.
  for (const Case& c : cases) EXPECT_EQ(c.names, ListDirectoryNames(dir.path(), c.mode)) << c.mode;
  EXPECT_TRUE(ListDirectoryNames(dir.path().Append(L"none"), kListBoth).empty());
}

// A caller that must not take an unlistable folder for an empty one is told apart.
TEST(FileUtilTest, ListDirectoryNamesTellsAFailedListingFromAnEmptyFolder) {
  ScopedTempDir dir;
  CreateDirectory(dir.path().Append(L"empty"));
  Touch(dir.path().Append(L"file"));
  const struct {
    const wchar_t* name;
    bool listed;
  } cases[] = {{L"empty", true}, {L"none", false}, {L"file", false}};
  for (const auto& c : cases) {
    // The vector starts with a stale entry to show it is emptied on success and failure alike.
    std::vector<std::wstring> names = {L"stale"};
    EXPECT_EQ(c.listed, ListDirectoryNames(dir.path().Append(c.name), kListBoth, &names)) << c.name;
    EXPECT_TRUE(names.empty()) << c.name;
  }
}

std::set<std::wstring> Collect(FileEnumerator& e, const FilePath& root) {
  std::set<std::wstring> names;
  for (FilePath p = e.Next(); !p.empty(); p = e.Next())
    names.insert(p.value().substr(root.value().size() + 1));
  return names;
}

TEST(FileEnumeratorTest, KindsAndRecursion) {
  ScopedTempDir dir;
  const FilePath& root = dir.path();
  CreateDirectory(root.Append(L"d\\e"));
  Touch(root.Append(L"f1"));
  Touch(root.Append(L"d\\f2"));
  Touch(root.Append(L"d\\e\\f3"));

  FileEnumerator files(root, false, FileEnumerator::kFiles);
  // Without recursion only the root is listed, so nothing under d appears.
  EXPECT_EQ((std::set<std::wstring>{L"f1"}), Collect(files, root));
  FileEnumerator all(root, true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  EXPECT_EQ((std::set<std::wstring>{L"f1", L"d", L"d\\f2", L"d\\e", L"d\\e\\f3"}),
            Collect(all, root));
  FileEnumerator dirs(root, true, FileEnumerator::kDirectories);
  EXPECT_EQ((std::set<std::wstring>{L"d", L"d\\e"}), Collect(dirs, root));
}

TEST(FileEnumeratorTest, StopsNearAThousand) {
  ScopedTempDir dir;
  for (int i = 0; i < 1005; ++i) Touch(dir.path().Append(L"f" + std::to_wstring(i)));
  FileEnumerator e(dir.path(), false, FileEnumerator::kFiles);
  // With a single directory nothing else is pending after the cap, so exactly 1000 of the 1005
  // files come back.
  EXPECT_EQ(1000u, Collect(e, dir.path()).size());
}

}  // namespace
}  // namespace veltrin_base
