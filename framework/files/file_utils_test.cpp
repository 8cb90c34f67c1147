/*
 * Google Test checks of the file helpers, each writing its inputs into a CTestScratchDir through
 * WriteStringToFile and reading them back through the helper under test.
 */
#include "framework/files/file_utils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "framework/testing/test_scratch_dir.h"

namespace {

// out starts as "untouched" so each case shows whether the reader replaced it: a missing file
// returns -1 and an empty one 0 with out unchanged, while the file with a zero byte after "abcd"
// returns its size 10 and out stops at that byte.
TEST(FileUtils, ReadFileToString) {
  CTestScratchDir dir;
  Utils::WriteStringToFile(dir.Join(L"empty"), "", false);
  Utils::WriteStringToFile(dir.Join(L"zero"), std::string("abcd\0fghij", 10), false);
  Utils::WriteStringToFile(dir.Join(L"text"), "hello", false);

  struct Case {
    const wchar_t* name;
    int result;
    std::string out;
  } const cases[] = {
      {L"missing", -1, "untouched"},
      {L"empty", 0, "untouched"},
      {L"zero", 10, "abcd"},  // the size, not the cut length
      {L"text", 5, "hello"},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(c.result, Utils::ReadFileToString(dir.Join(c.name), &out)) << c.name;
    EXPECT_EQ(c.out, out) << c.name;
  }
}

TEST(FileUtils, WriteStringToFileTruncatesOrAppends) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"f.txt");
  EXPECT_EQ(6, Utils::WriteStringToFile(path, "abcdef", false));
  // Appending two bytes to the six gives the read below a size of 8.
  EXPECT_EQ(2, Utils::WriteStringToFile(path, "gh", true));
  std::string out;
  EXPECT_EQ(8, Utils::ReadFileToString(path, &out));
  EXPECT_EQ("abcdefgh", out);
  // The empty write truncates, so the next read returns 0 and does not replace out.
  EXPECT_EQ(0, Utils::WriteStringToFile(path, "", false));
  EXPECT_EQ(0, Utils::ReadFileToString(path, &out));
  // The directory does not exist, so _wfopen fails and -1 is returned.
  EXPECT_EQ(-1, Utils::WriteStringToFile(dir.Join(L"no\\such\\dir.txt"), "x", false));
}

TEST(FileUtils, OpenFileSizeKeepsThePosition) {
  CTestScratchDir dir;
  Utils::WriteStringToFile(dir.Join(L"f"), "0123456789", false);
  FILE* file = _wfopen(dir.Join(L"f").c_str(), L"rb");
  ASSERT_TRUE(file);
  fseek(file, 3, SEEK_SET);
  EXPECT_EQ(10, Utils::GetOpenFileSize(file));
  EXPECT_EQ('3', fgetc(file));
  fclose(file);
}

TEST(FileUtils, SevenZipSignature) {
  CTestScratchDir dir;
  Utils::WriteStringToFile(dir.Join(L"a.7z"), std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), false);
  Utils::WriteStringToFile(dir.Join(L"exact.7z"), "7z\xBC\xAF\x27\x1C", false);
  // One byte short of the signature: the six-byte read comes back with five and the check fails.
  Utils::WriteStringToFile(dir.Join(L"short.7z"), "7z\xBC\xAF\x27", false);
  Utils::WriteStringToFile(dir.Join(L"zip.7z"), "PK\x03\x04\x14\x00\x00", false);
  EXPECT_TRUE(Utils::IsSevenZipFile(dir.Join(L"a.7z")));
  EXPECT_TRUE(Utils::IsSevenZipFile(dir.Join(L"exact.7z")));
  EXPECT_FALSE(Utils::IsSevenZipFile(dir.Join(L"short.7z")));
  EXPECT_FALSE(Utils::IsSevenZipFile(dir.Join(L"zip.7z")));
  EXPECT_FALSE(Utils::IsSevenZipFile(dir.Join(L"missing.7z")));
}

TEST(FileUtils, FileMd5) {
  CTestScratchDir dir;
  Utils::WriteStringToFile(dir.Join(L"abc"), "abc", false);
  // 100000 bytes take two passes of the 64 KiB read loop.
  Utils::WriteStringToFile(dir.Join(L"\x30c6\x30b9\x30c8.bin"), std::string(100000, '\0'), false);
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Utils::GetFileMd5(dir.Join(L"abc")));
  EXPECT_EQ(32u, Utils::GetFileMd5(dir.Join(L"\x30c6\x30b9\x30c8.bin")).size());
  EXPECT_EQ("", Utils::GetFileMd5(dir.Join(L"missing")));
}

TEST(FileUtils, DiskFree) {
  CTestScratchDir dir;
  uint64_t bytes = 0;
  double mb = 0;
  ASSERT_TRUE(Utils::GetDiskFreeBytes(dir.path(), &bytes));
  ASSERT_TRUE(Utils::GetDiskFreeMB(dir.path(), &mb));
  EXPECT_GT(bytes, 0u);
  // Free space is read by two separate calls, so the two figures may differ by up to 64 MB.
  EXPECT_NEAR(static_cast<double>(bytes) / (1024.0 * 1024.0), mb, 64.0);
  EXPECT_FALSE(Utils::GetDiskFreeBytes(L"Q:\\no\\such\\drive", &bytes));
}

}  // namespace
