/*
 * Exercises the Utils path helpers: table-driven cases for joining, splitting and checking path
 * text, and a few cases that make real folders under the temp directory and remove them
 * afterwards. The folders made there carry the process id in their names, so concurrent runs do
 * not share them. GetLongPath needs a folder that really has an 8.3 short name, so that test first
 * asserts that the short and long forms differ; on a volume where they do not, it stops there.
 */
#include "framework/files/path_utils.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

namespace {

// A trailing '\' or '/' on base is not doubled, a leading backslash on name is kept (giving two),
// and an empty name still leaves base with a trailing backslash.
TEST(PathUtils, Join) {
  struct Case {
    const wchar_t* base;
    const wchar_t* name;
    const wchar_t* joined;
  } cases[] = {
      {L"C:\\dir", L"a.txt", L"C:\\dir\\a.txt"},
      {L"C:\\dir\\", L"a.txt", L"C:\\dir\\a.txt"},
      {L"C:/dir/", L"a", L"C:/dir/a"},
      {L"", L"a", L"a"},
      {L"C:\\dir", L"\\x", L"C:\\dir\\\\x"},
      {L"C:\\dir", L"", L"C:\\dir\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " + " << c.name);
    EXPECT_EQ(c.joined, Utils::JoinPath(c.base, c.name));
  }
  EXPECT_EQ(L"C:\\a\\b\\c", Utils::JoinPath3(L"C:\\a", L"b", L"c"));
  EXPECT_EQ(L"C:\\a\\b\\c\\d.exe", Utils::JoinPath4(L"C:\\a\\", L"b", L"c", L"d.exe"));
  EXPECT_EQ(L"", Utils::EnsureTrailingBackslash(L""));
}

TEST(PathUtils, MakePath) {
  EXPECT_EQ(L"C:\\a\\", Utils::MakePath(L"C:\\a", L""));
  EXPECT_EQ(L"C:\\a\\b", Utils::MakePath(L"C:\\a", L"b"));
  EXPECT_EQ(L"C:\\a\\", Utils::MakePathEx(L"C:\\a", L"", false));
  EXPECT_EQ(L"C:\\a\\b\\", Utils::MakePathEx(L"C:\\a", L"b", false));
}

// One call with create makes both levels x and y, and a second call on the existing folders gives
// the same path back.
TEST(PathUtils, MakePathExCreates) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  const std::wstring base = Utils::JoinPath(temp, L"orvel_path_" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring made = Utils::MakePathEx(base, L"x\\y", true);
  EXPECT_EQ(base + L"\\x\\y\\", made);
  EXPECT_TRUE(PathIsDirectoryW(made.c_str()));
  // Already there is fine.
  EXPECT_EQ(made, Utils::MakePathEx(base, L"x\\y", true));

  // A directory cannot be made below a file.
  const std::wstring file = Utils::JoinPath(base, L"file");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  // The base here is a file, so sub cannot be made below it and the result is empty.
  EXPECT_EQ(L"", Utils::MakePathEx(file, L"sub", true));

  // Removed deepest first, because RemoveDirectoryW only removes an empty folder; the results are
  // not checked.
  DeleteFileW(file.c_str());
  RemoveDirectoryW(made.c_str());
  RemoveDirectoryW((base + L"\\x").c_str());
  RemoveDirectoryW(base.c_str());
}

TEST(PathUtils, DirectoryAndFileParts) {
  struct Case {
    const wchar_t* path;
    const wchar_t* directory;
    const wchar_t* name;
    const wchar_t* stem;
  } cases[] = {
      {L"C:\\a\\b.exe", L"C:\\a\\", L"b.exe", L"b"},
      {L"C:\\a\\b\\", L"C:\\a\\", L"b", L"b"},
      {L"C:\\dir\\", L"C:\\", L"dir", L"dir"},
      {L"a.tar.gz", L"", L"a.tar.gz", L"a.tar"},
      {L"C:/x/y.txt", L"C:/x/", L"y.txt", L"y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.directory, Utils::GetDirectoryPart(c.path));
    EXPECT_EQ(c.name, Utils::GetFileNamePart(c.path, true));
    EXPECT_EQ(c.stem, Utils::GetFileNamePart(c.path, false));
  }
}

TEST(PathUtils, StripLongPathPrefix) {
  EXPECT_EQ(L"C:\\a", Utils::StripLongPathPrefix(L"\\\\?\\C:\\a"));
  EXPECT_EQ(L"\\\\server\\share", Utils::StripLongPathPrefix(L"\\\\?\\UNC\\server\\share"));
  EXPECT_EQ(L"\\\\server\\share", Utils::StripLongPathPrefix(L"\\\\server\\share"));
  EXPECT_EQ(L"", Utils::StripLongPathPrefix(L""));
}

// The form a folder must be written in where the text itself is kept and compared (an
// elevated run's install folder): every name as the folder's own, nothing a path parser
// drops or folds.
TEST(PathUtils, NormalLocalPaths) {
  const struct {
    const wchar_t* path;
    bool normal;
  } cases[] = {
      {L"C:\\Program Files\\Mivo", true},
      {L"C:\\", true},
      {L"C:\\Program Files\\Mivo ", false},
      {L"C:\\Program Files\\Mivo \\Mivo", false},
      {L"C:\\Program Files\\Mivo.\\Mivo", false},
      {L"C:\\Program Files\\Mivo.", false},
      {L"C:\\Program Files\\..\\Mivo", false},
      {L"C:\\Program Files\\Mivo:ads", false},
      {L"C:Mivo", false},
      {L"\\\\?\\C:\\Mivo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.path << "'");
    EXPECT_EQ(c.normal, Utils::IsNormalLocalPath(c.path));
  }
}

TEST(PathUtils, LongPathNamesTheFoldersThatAreThere) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  // The blanks in this name make sure it cannot serve as its own 8.3 name.
  const std::wstring base = Utils::JoinPath(temp, L"orvel long path " + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  const std::wstring long_base = Utils::GetLongPath(base);
  wchar_t short_base[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(base.c_str(), short_base, MAX_PATH));
  ASSERT_NE(long_base, std::wstring(short_base));
  // Levels that do not exist are kept as given, so MISSIN~1 stays unexpanded, and the trailing
  // backslash survives.
  const struct {
    std::wstring path;
    std::wstring expected;
  } cases[] = {
      {short_base, long_base},
      {std::wstring(short_base) + L"\\", long_base + L"\\"},
      {std::wstring(short_base) + L"\\missing\\MISSIN~1", long_base + L"\\missing\\MISSIN~1"},
      {L"C:\\", L"C:\\"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.path << "'");
    EXPECT_EQ(c.expected, Utils::GetLongPath(c.path));
  }
  RemoveDirectoryW(base.c_str());
}

// The module directory ends in a backslash, so adding the name with its extension rebuilds the
// full path exactly.
TEST(PathUtils, RunningModule) {
  const std::wstring path = Utils::GetModulePath();
  EXPECT_EQ(Utils::GetModuleDirectory() + Utils::GetModuleName(true), path);
  EXPECT_EQ(L"framework_path_utils_test", Utils::GetModuleName(false));
  EXPECT_EQ(path, Utils::GetExecutablePath());
  EXPECT_EQ(L'\\', Utils::GetModuleDirectory().back());
}

}  // namespace
