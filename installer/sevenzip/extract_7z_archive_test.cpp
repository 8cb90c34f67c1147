#include "installer/sevenzip/extract_7z_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "installer/sevenzip/archive_extract_callback.h"
#include "tests/archive_test_support.h"

namespace {

const wchar_t kLibrary[] = L"" ORVEL_7Z_DLL;

struct Reports {
  std::vector<std::pair<int, std::wstring>> calls;
  ProgressCallback callback() {
    return [this](int code, const std::wstring& message) { calls.emplace_back(code, message); };
  }
};

TEST(Extract7zArchiveTest, ExtractsEveryEntryAndReportsProgressInRange) {
  CTestScratchDir scratch;
  Reports reports;
  std::vector<std::wstring> entries;
  ASSERT_TRUE(Extract7zArchive(kLibrary, ArchiveFixture(L"package.7z"), DestIn(scratch),
                               reports.callback(), &entries, 61, 90));

  const std::wstring dest = DestIn(scratch) + L"\\";
  EXPECT_EQ("read me\r\n", ReadWholeFile(dest + L"readme.txt"));
  EXPECT_EQ(256u * 512u, ReadWholeFile(dest + L"bin\\app.exe").size());
  EXPECT_EQ(5000u, ReadWholeFile(dest + L"bin\\sub\\data.dat").size());
  EXPECT_TRUE(PathExists(dest + L"empty.txt"));
  EXPECT_NE(0u, GetFileAttributesW((dest + L"emptydir").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

  // Paths inside the archive, directories included.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::wstring>{L"bin", L"bin\\app.exe", L"bin\\sub", L"bin\\sub\\data.dat",
                                       L"empty.txt", L"emptydir", L"readme.txt"}),
            entries);

  ASSERT_FALSE(reports.calls.empty());
  int last = 61;
  for (const auto& call : reports.calls) {
    EXPECT_GE(call.first, last);
    EXPECT_LE(call.first, 90);
    EXPECT_FALSE(call.second.empty());
    last = call.first;
  }
  EXPECT_EQ(90, reports.calls.back().first);
}

TEST(Extract7zArchiveTest, EmptyArchiveSucceedsWithoutEntries) {
  CTestScratchDir scratch;
  std::vector<std::wstring> entries;
  // No callback: reports go to the log instead.
  EXPECT_TRUE(Extract7zArchive(kLibrary, ArchiveFixture(L"empty.7z"), DestIn(scratch), nullptr,
                               &entries, 0, 100));
  EXPECT_TRUE(entries.empty());
}

TEST(Extract7zArchiveTest, EntriesLeavingTheDestinationFailTheExtraction) {
  // In the order of the fixtures' escape<i>.7z. 7-Zip hands a stored backslash back as
  // U+F05C, an ordinary character, so those two names stay inside as odd file names.
  const struct {
    const wchar_t* stored;
    bool refused;
  } cases[] = {
      {L"../escaped.txt", true},  {L"..\\escaped.txt", false}, {L"sub/../../escaped.txt", true},
      {L"C:\\escaped.txt", true}, {L"C:escaped.txt", true},     {L"/escaped.txt", true},
      {L"\\escaped.txt", false},  {L"escaped.txt:stream", true},
  };
  CTestScratchDir scratch;
  // Drive-relative and rooted names resolve against the current directory.
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(scratch.path().c_str());
  for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
    const std::wstring archive = ArchiveFixture((L"escape" + std::to_wstring(i) + L".7z").c_str());
    const std::string name = testing::PrintToString(std::wstring(cases[i].stored));
    EXPECT_EQ(!cases[i].refused,
              Extract7zArchive(kLibrary, archive, DestIn(scratch), nullptr, nullptr, 0, 100))
        << name;
    for (const std::wstring& place : {scratch.Join(EscapedName()),
                                      std::wstring(L"C:\\") + EscapedName(),
                                      DestIn(scratch) + L"\\" + EscapedName()}) {
      EXPECT_FALSE(PathExists(place)) << name << " wrote " << testing::PrintToString(place);
    }
  }
  SetCurrentDirectoryW(saved);
}

TEST(Extract7zArchiveTest, FailuresReturnFalse) {
  struct Case {
    const wchar_t* what;
    std::wstring library;
    std::wstring archive;
  } cases[] = {
      {L"missing library", L"C:\\nowhere\\7z.dll", ArchiveFixture(L"package.7z")},
      {L"library without CreateObject", L"kernel32.dll", ArchiveFixture(L"package.7z")},
      {L"missing archive", kLibrary, ArchiveFixture(L"missing.7z")},
      {L"not a 7z archive", kLibrary, ArchiveFixture(L"notzip.zip")},
      {L"enciphered data", kLibrary, ArchiveFixture(L"encrypted.7z")},
      {L"enciphered headers", kLibrary, ArchiveFixture(L"encrypted-headers.7z")},
      {L"damaged data", kLibrary, ArchiveFixture(L"corrupt.7z")},
  };
  for (const Case& c : cases) {
    CTestScratchDir scratch;
    EXPECT_FALSE(Extract7zArchive(c.library, c.archive, DestIn(scratch), nullptr, nullptr, 0, 100))
        << testing::PrintToString(std::wstring(c.what));
  }
}

TEST(Extract7zArchiveTest, AFileOfTheDestinationsOwnIsReplaced) {
  CTestScratchDir scratch;
  const std::wstring dest = DestIn(scratch);
  ASSERT_TRUE(Utils::EnsureDirectory(dest, false));
  ASSERT_EQ(3, Utils::WriteStringToFile(dest + L"\\readme.txt", "old", false));
  ASSERT_TRUE(Extract7zArchive(kLibrary, ArchiveFixture(L"package.7z"), dest, nullptr, nullptr, 0, 100));
  EXPECT_EQ("read me\r\n", ReadWholeFile(dest + L"\\readme.txt"));
}

// Names ending in a dot or a blank, of files and of a folder entry, come out under the
// names a path gives them.
TEST(Extract7zArchiveTest, NamesEndingInADotOrABlankComeOutAsAPathNamesThem) {
  CTestScratchDir scratch;
  ASSERT_TRUE(Extract7zArchive(kLibrary, ArchiveFixture(L"trailing.7z"), DestIn(scratch), nullptr, nullptr, 0, 100));
  ExpectTrailingDotsAndBlanksTrimmed(DestIn(scratch));
}

// A damaged entry's partial file goes; the good one before it stays.
TEST(Extract7zArchiveTest, ADamagedEntryLeavesNoPartialFile) {
  CTestScratchDir scratch;
  EXPECT_FALSE(Extract7zArchive(kLibrary, ArchiveFixture(L"corrupt.7z"), DestIn(scratch), nullptr, nullptr, 0, 100));
  EXPECT_EQ("fine", ReadWholeFile(DestIn(scratch) + L"\\good.txt"));
  EXPECT_FALSE(PathExists(DestIn(scratch) + L"\\data.bin"));
}

// Links a user planted in the destination before the extraction: at an entry's name (a
// good entry, and a damaged one, which deletes only what it made), at a folder entry's
// name, and at a folder on the way to entries. Nothing outside is written or deleted, and
// the extraction fails.
TEST(Extract7zArchiveTest, LinksInTheDestinationLeaveWhatTheyLeadToAlone) {
  const char kFileLinked[] = "Error: Output file name is a link";
  const char kFolderLinked[] = "Error: Output folder is a link";
  CTestScratchDir scratch;
  if (test_unix_link::UnixPath(scratch.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
  ExpectPlantedLinksLeaveOutsideAlone(
      scratch,
      {
          {"good entry", L"package.7z", L"readme.txt", L"victim.txt", kFileLinked},
          {"damaged entry", L"corrupt.7z", L"data.bin", L"victim.txt", kFileLinked},
          {"folder entry", L"package.7z", L"emptydir", L"", kFolderLinked},
          {"folder on the way", L"package.7z", L"bin", L"", kFolderLinked},
          {"folder on the way, no folder entries", L"nofolders.7z", L"bin", L"", kFolderLinked},
          {"folders to make on the way", L"made.7z", L"bin", L"", kFolderLinked},
      },
      // No folder either: bin\sub and bin\made1\made2 are made on the walk from the
      // destination, not by a path that follows the link at bin.
      {L"app.exe", L"sub\\data.dat", L"sub", L"made1"},
      [](const std::wstring& archive, const std::wstring& dest) {
        return Extract7zArchive(kLibrary, archive, dest, nullptr, nullptr, 0, 100);
      });
}

TEST(ArchiveExtractCallbackTest, MapsLibraryProgressOntoTheRange) {
  CArchiveExtractCallback* spec = new CArchiveExtractCallback;
  CMyComPtr<IArchiveExtractCallback> callback(spec);
  Reports reports;
  std::vector<std::wstring> entries;
  spec->Init(nullptr, L"C:\\dest", reports.callback(), &entries, 61, 90);
  callback->SetTotal(1000);
  const UInt64 completed = 500;
  callback->SetCompleted(&completed);
  EXPECT_EQ(S_OK, callback->SetOperationResult(NArchive::NExtract::NOperationResult::kOK));
  const UInt64 overshoot = 1500;
  callback->SetCompleted(&overshoot);
  EXPECT_EQ(S_OK, callback->SetOperationResult(NArchive::NExtract::NOperationResult::kCRCError));

  ASSERT_EQ(2u, reports.calls.size());
  EXPECT_EQ(75, reports.calls[0].first);
  EXPECT_EQ(90, reports.calls[1].first);
  EXPECT_EQ(1, spec->GetNumErrors());
  EXPECT_EQ(2u, entries.size());
}

}  // namespace
