#include "framework/archive/zip_extraction.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/testing/test_unix_link.h"
#include "tests/archive_test_support.h"

namespace {

struct Reports {
  std::vector<std::pair<int, std::wstring>> calls;
  ProgressCallback callback() {
    return [this](int code, const std::wstring& message) { calls.emplace_back(code, message); };
  }
  std::vector<int> codes() const {
    std::vector<int> result;
    for (const auto& call : calls) result.push_back(call.first);
    return result;
  }
};

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

TEST(ZipExtractionTest, ProgressStaysBelowEndUntilTheClose) {
  CTestScratchDir scratch;
  Reports four;
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"four.zip"), DestIn(scratch), four.callback(), 60, 80));
  EXPECT_EQ((std::vector<int>{60, 65, 70, 75, 80}), four.codes());
  EXPECT_EQ(std::string(100, 'c'), ReadWholeFile(DestIn(scratch) + L"\\c.txt"));

  Reports many;
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"many.zip"), DestIn(scratch), many.callback(), 0, 100));
  ASSERT_EQ(301u, many.calls.size());
  EXPECT_EQ(99, many.calls[298].first);
  EXPECT_EQ(99, many.calls[299].first);
  EXPECT_EQ(100, many.calls[300].first);

  // No entries: no division by zero, only the close.
  Reports empty;
  EXPECT_TRUE(Utils::UnzipFile(ArchiveFixture(L"empty.zip"), DestIn(scratch), empty.callback(), 10, 90));
  EXPECT_EQ(std::vector<int>{90}, empty.codes());
}

TEST(ZipExtractionTest, WritesDirectoriesNestedAndEmptyFilesAndUtf8Names) {
  CTestScratchDir scratch;
  // Without a callback.
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"tree.zip"), DestIn(scratch), nullptr, 0, 100));
  const std::wstring dest = DestIn(scratch) + L"\\";
  EXPECT_EQ("nested file\n", ReadWholeFile(dest + L"dir\\sub\\file.txt"));
  EXPECT_TRUE(PathExists(dest + L"dir\\empty.txt"));
  EXPECT_EQ("utf-8 name", ReadWholeFile(dest + L"\u65e5\u672c\u8a9e.txt"));
  EXPECT_EQ(256u * 64u, ReadWholeFile(dest + L"top.bin").size());
}

TEST(ZipExtractionTest, ArchivesLargerThanTheReadWindowsComeOutWhole) {
  CTestScratchDir scratch;
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"large.zip"), DestIn(scratch), nullptr, 0, 100));
  for (const wchar_t* name : {L"a.bin", L"b.bin", L"c.txt", L"d.bin"}) {
    const std::string expected = ReadWholeFile(ArchiveFixture(L"large/") + name);
    ASSERT_FALSE(expected.empty()) << testing::PrintToString(name);
    EXPECT_TRUE(expected == ReadWholeFile(DestIn(scratch) + L"\\" + name))
        << testing::PrintToString(name);
  }
}

TEST(ZipExtractionTest, EntriesLeavingTheDestinationAreRefused) {
  CTestScratchDir scratch;
  // Drive-relative and rooted names resolve against the current directory.
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(scratch.path().c_str());
  // escape0.zip to escape7.zip: ../x, ..\x, sub/../../x, C:\x, C:x, /x, \x, x:stream;
  // escape8.zip: the empty directory entry ../escaped_dir/.
  for (int i = 0; i <= 8; ++i) {
    Reports reports;
    const std::wstring archive = ArchiveFixture((L"escape" + std::to_wstring(i) + L".zip").c_str());
    EXPECT_FALSE(Utils::UnzipFile(archive, DestIn(scratch), reports.callback(), 0, 100)) << i;
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(-9996, reports.calls.back().first) << i;
    for (const std::wstring& place :
         {scratch.Join(EscapedName()), std::wstring(L"C:\\") + EscapedName(),
          DestIn(scratch) + L"\\" + EscapedName(), scratch.Join(L"escaped_dir")}) {
      EXPECT_FALSE(PathExists(place)) << i << " wrote " << testing::PrintToString(place);
    }
  }
  SetCurrentDirectoryW(saved);
}

TEST(ZipExtractionTest, FailuresReachTheCallback) {
  CTestScratchDir scratch;
  const std::wstring file_as_dest = scratch.Join(L"a-file");
  CloseHandle(CreateFileW(file_as_dest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  struct Case {
    std::wstring zip;
    std::wstring dest;
    int code;
    const wchar_t* message;
    const wchar_t* partial = nullptr;  // an entry whose failed data must leave no file
  } cases[] = {
      {L"", DestIn(scratch), -1, L"empty path, zipPath=''"},
      {ArchiveFixture(L"missing.zip"), DestIn(scratch), -1, L"zip not found, path='"},
      {ArchiveFixture(L"notzip.zip"), DestIn(scratch), -9996, L"OpenZip '"},
      {ArchiveFixture(L"four.zip"), L"", -1, L"empty dest path"},
      {ArchiveFixture(L"four.zip"), file_as_dest, -1, L"create target dir failed,path='"},
      {ArchiveFixture(L"crc.zip"), DestIn(scratch), -9996, L"UnzipItem 'data.bin' failed, error=",
       L"data.bin"},
      // Headers that lie: a size above the data, a CRC the data does not have.
      {ArchiveFixture(L"short.zip"), DestIn(scratch), -9996, L"UnzipItem 'data.bin' failed, error=",
       L"data.bin"},
      {ArchiveFixture(L"badcrc.zip"), DestIn(scratch), -9996, L"UnzipItem 'data.bin' failed, error=",
       L"data.bin"},
      {ArchiveFixture(L"encrypted.zip"), DestIn(scratch), -9996,
       L"UnzipItem 'secret.txt' failed, error=", L"secret.txt"},
  };
  for (const Case& c : cases) {
    Reports reports;
    EXPECT_FALSE(Utils::UnzipFile(c.zip, c.dest, reports.callback(), 0, 100)) << c.code;
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(c.code, reports.calls.back().first);
    EXPECT_TRUE(StartsWith(reports.calls.back().second, c.message))
        << testing::PrintToString(reports.calls.back().second);
    if (c.partial) {
      EXPECT_FALSE(PathExists(DestIn(scratch) + L"\\" + c.partial)) << c.partial;
    }
  }
}

TEST(ZipExtractionTest, LockedTargetStopsAtANonEmptyEntry) {
  CTestScratchDir scratch;
  CreateDirectoryW(DestIn(scratch).c_str(), nullptr);
  HANDLE locked = CreateFileW((DestIn(scratch) + L"\\b.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  Reports reports;
  EXPECT_FALSE(Utils::UnzipFile(ArchiveFixture(L"four.zip"), DestIn(scratch), reports.callback(), 60, 80));
  CloseHandle(locked);
  // a.txt went through, b.txt stopped the rest.
  EXPECT_EQ((std::vector<int>{60, -9996}), reports.codes());
  EXPECT_TRUE(PathExists(DestIn(scratch) + L"\\a.txt"));
  EXPECT_FALSE(PathExists(DestIn(scratch) + L"\\c.txt"));
  // Not this run's file: it stays.
  EXPECT_TRUE(PathExists(DestIn(scratch) + L"\\b.txt"));
}

TEST(ZipExtractionTest, ExtractsFromAnOpenFileAndLeavesItOpen) {
  CTestScratchDir scratch;
  HANDLE file = CreateFileW(ArchiveFixture(L"four.zip").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  Reports reports;
  EXPECT_TRUE(Utils::UnzipFromHandle(file, DestIn(scratch), reports.callback(), 0, 4));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), reports.codes());
  EXPECT_NE(0u, GetFileSize(file, nullptr));
  EXPECT_TRUE(CloseHandle(file));

  Reports invalid;
  EXPECT_FALSE(Utils::UnzipFromHandle(INVALID_HANDLE_VALUE, DestIn(scratch), invalid.callback(), 0, 4));
  ASSERT_EQ(1u, invalid.calls.size());
  EXPECT_EQ(-1, invalid.calls[0].first);
  EXPECT_EQ(L"invalid file handle", invalid.calls[0].second);
}

// Names ending in a dot or a blank come out under the names a path gives them.
TEST(ZipExtractionTest, NamesEndingInADotOrABlankComeOutAsAPathNamesThem) {
  CTestScratchDir scratch;
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"trailing.zip"), DestIn(scratch), nullptr, 0, 100));
  ExpectTrailingDotsAndBlanksTrimmed(DestIn(scratch));
}

// A file of the destination's own at an entry's name is replaced by the entry.
TEST(ZipExtractionTest, AFileAtAnEntrysNameIsReplaced) {
  CTestScratchDir scratch;
  ASSERT_TRUE(Utils::EnsureDirectory(DestIn(scratch), false));
  ASSERT_EQ(3, Utils::WriteStringToFile(DestIn(scratch) + L"\\a.txt", "old", false));
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"four.zip"), DestIn(scratch), nullptr, 0, 100));
  EXPECT_EQ(std::string(100, 'a'), ReadWholeFile(DestIn(scratch) + L"\\a.txt"));
  ASSERT_TRUE(Utils::UnzipFile(ArchiveFixture(L"four.zip"), DestIn(scratch), nullptr, 0, 100));
  EXPECT_EQ(std::string(100, 'd'), ReadWholeFile(DestIn(scratch) + L"\\d.txt"));
}

// Links a user planted in the destination before the extraction: at an entry's name (a
// good entry, and one whose data fails its check, which deletes what it wrote), and as a
// folder on the way to an entry, with or without folder entries. Nothing outside is
// written, made or deleted.
TEST(ZipExtractionTest, LinksInTheDestinationLeaveWhatTheyLeadToAlone) {
  const char kRefusedLinked[] = "refused, a link on the path";
  CTestScratchDir scratch;
  if (test_unix_link::UnixPath(scratch.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
  ExpectPlantedLinksLeaveOutsideAlone(
      scratch,
      {
          {"good entry", L"four.zip", L"b.txt", L"victim.txt", kRefusedLinked},
          {"entry failing its CRC", L"crc.zip", L"data.bin", L"victim.txt", kRefusedLinked},
          {"entry failing its size", L"short.zip", L"data.bin", L"victim.txt", kRefusedLinked},
          {"folder on the way", L"tree.zip", L"dir", L"", kRefusedLinked},
          {"folders to make on the way", L"made.zip", L"bin", L"", kRefusedLinked},
      },
      // Not even an empty folder: made1\made2 is made on the walk from the destination.
      {L"sub\\file.txt", L"sub", L"made1"},
      [](const std::wstring& archive, const std::wstring& dest) {
        return Utils::UnzipFile(archive, dest, nullptr, 0, 100);
      });
}

}  // namespace
