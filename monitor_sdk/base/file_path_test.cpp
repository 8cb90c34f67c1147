/*
 * Table tests pin the text rules of FilePath: where Append inserts a separator, and what BaseName,
 * DirName and FinalExtension give for drive, root, network and relative paths. They also cover how
 * many trailing separators survive and that == and < treat a drive letter's case alike. Each row
 * is checked with its input path in the failure message.
 */
#include "monitor_sdk/base/file_path.h"

#include <gtest/gtest.h>

#include <set>

namespace veltrin_base {
namespace {

TEST(FilePathTest, AppendTable) {
  struct Case {
    const wchar_t* path;
    const wchar_t* component;
    const wchar_t* result;
  } cases[] = {
      {L"C:", L"x", L"C:x"},
      {L"C:\\", L"x", L"C:\\x"},
      {L"a\\\\", L"x", L"a\\x"},
      {L"a", L"", L"a"},
      {L"", L"x", L"x"},
      {L"a/", L"x", L"a\\x"},
      {L"\\", L"x", L"\\x"},
      {L"\\\\", L"srv", L"\\\\srv"},
      {L"C:\\dir", L"sub\\f", L"C:\\dir\\sub\\f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, FilePath(c.path).Append(c.component).value())
        << c.path << " + " << c.component;
  }
  // A component is cut at its first NUL.
  EXPECT_EQ(L"a\\b", FilePath(L"a").Append(std::wstring(L"b\0c", 3)).value());
  // The constructor cuts at a NUL too, not only Append.
  EXPECT_EQ(L"p", FilePath(std::wstring(L"p\0q", 3)).value());
}

TEST(FilePathTest, BaseNameDirNameExtensionTable) {
  struct Case {
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* dir;
    const wchar_t* ext;
  } cases[] = {
      {L"C:\\dir\\file_0", L"file_0", L"C:\\dir", L""},
      {L"C:\\dir", L"dir", L"C:\\", L""},
      {L"C:\\dir\\\\", L"dir", L"C:\\", L""},
      {L"C:\\", L"\\", L"C:\\", L""},
      {L"C:", L"", L"C:", L""},
      {L"C:x", L"x", L"C:", L""},
      {L"name.tar.gz", L"name.tar.gz", L".", L".gz"},
      {L"\\\\srv\\share", L"share", L"\\\\srv", L""},
      {L"\\\\srv", L"srv", L"\\\\", L""},
      {L"\\root", L"root", L"\\", L""},
      {L"a/b.txt", L"b.txt", L"a", L".txt"},
      {L"dir\\..", L"..", L"dir", L""},
      {L"dir\\.", L".", L"dir", L""},
      {L"", L"", L".", L""},
  };
  for (const Case& c : cases) {
    const FilePath p(c.path);
    EXPECT_EQ(c.base, p.BaseName().value()) << c.path;
    EXPECT_EQ(c.dir, p.DirName().value()) << c.path;
    EXPECT_EQ(c.ext, p.FinalExtension()) << c.path;
  }
}

TEST(FilePathTest, StripTrailingSeparatorsTable) {
  struct Case {
    const wchar_t* path;
    const wchar_t* result;
  } cases[] = {
      {L"a\\\\", L"a"},   {L"C:\\\\", L"C:\\\\"}, {L"C:\\\\\\", L"C:\\"}, {L"\\", L"\\"},
      {L"\\\\", L"\\\\"}, {L"\\\\\\", L"\\"},   {L"C:", L"C:"},
  };
  // The network-root rule keeps exactly two leading separators: "\\" stays, "\\\" falls to "\",
  // and after a drive letter "C:\\" keeps both.
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, FilePath(c.path).StripTrailingSeparators().value()) << c.path;
  }
}

TEST(FilePathTest, EqualityIgnoresOnlyDriveLetterCase) {
  EXPECT_EQ(FilePath(L"c:\\A"), FilePath(L"C:\\A"));
  EXPECT_NE(FilePath(L"C:\\A"), FilePath(L"C:\\a"));
  EXPECT_NE(FilePath(L"a\\x"), FilePath(L"A\\x"));
  EXPECT_NE(FilePath(L"C:\\A"), FilePath(L"D:\\A"));
}

// A set keyed by paths must find a path however its drive letter is written.
TEST(FilePathTest, OrderAgreesWithEquality) {
  std::set<FilePath> paths = {FilePath(L"C:\\A"), FilePath(L"b"), FilePath(L"d:\\x")};
  // Lookups written with the other drive letter case must land on the same element.
  EXPECT_EQ(1u, paths.count(FilePath(L"c:\\A")));
  EXPECT_EQ(1u, paths.count(FilePath(L"D:\\x")));
  EXPECT_FALSE(paths.insert(FilePath(L"c:\\A")).second);
  // The mix holds an empty path, both cases of plain letters and of drive letters, and a bare
  // drive, so the loops check irreflexivity, totality against == and transitivity over every pair
  // and triple.
  const FilePath mixed[] = {FilePath(L""), FilePath(L"B"), FilePath(L"C:\\A"), FilePath(L"a"),
                             FilePath(L"c:\\B"), FilePath(L"d:")};
  for (const FilePath& a : mixed) {
    for (const FilePath& b : mixed) {
      const bool equal = a == b;
      EXPECT_FALSE(equal && (a < b || b < a)) << a.value() << " " << b.value();
      EXPECT_TRUE(equal || a < b || b < a) << a.value() << " " << b.value();
      for (const FilePath& c : mixed) {
        EXPECT_FALSE(a < b && b < c && !(a < c)) << a.value() << " " << c.value();
      }
    }
  }
}

TEST(FilePathTest, Utf8Text) {
  // One non-ASCII UTF-16 unit must come out as two UTF-8 bytes.
  EXPECT_EQ("C:\\r\xC3\xA9", FilePath(L"C:\\r\x00E9").AsUTF8());
}

}  // namespace
}  // namespace veltrin_base
