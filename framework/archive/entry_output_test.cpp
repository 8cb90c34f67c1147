#include "framework/archive/entry_output.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "tests/archive_test_support.h"

namespace {

bool WriteEntry(Utils::CEntryOutput* output, const std::wstring& below, const std::string& bytes) {
  CScopedKernelHandle file;
  if (output->CreateFile(below, &file) != Utils::NoFollowOpen::kOpened) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// More folders than stay held, visited in turn, and folders below held ones: every entry
// lands in its own folder, whichever held folder its walk starts from.
TEST(EntryOutputTest, EntriesAlternatingBetweenManyFoldersLandInTheirOwn) {
  CTestScratchDir scratch;
  const std::wstring dest = DestIn(scratch);
  ASSERT_TRUE(Utils::EnsureDirectory(dest, false));
  Utils::CEntryOutput output(dest);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::wstring folder = L"d" + std::to_wstring(i % 20) + (i < 20 ? L"" : L"\\sub");
      const std::wstring below = folder + L"\\f" + std::to_wstring(round) + L".txt";
      ASSERT_TRUE(WriteEntry(&output, below, Utils::WideToUtf8(below))) << testing::PrintToString(below);
    }
  }
  for (int i = 0; i < 40; ++i) {
    const std::wstring folder = L"d" + std::to_wstring(i % 20) + (i < 20 ? L"" : L"\\sub");
    for (const wchar_t* name : {L"\\f0.txt", L"\\f1.txt"}) {
      EXPECT_EQ(Utils::WideToUtf8(folder + name), ReadWholeFile(dest + L"\\" + folder + name));
    }
  }
}

// A folder stays held from one entry to the next: swapped for a link in between, it takes
// no entry outside. Windows makes the entry in the held folder, wherever it was moved;
// under Wine, whose names of a handle go by the held folder's old path, the check refuses
// it.
TEST(EntryOutputTest, AHeldFolderSwappedForALinkTakesNoEntryOutside) {
  CTestScratchDir scratch;
  if (test_unix_link::UnixPath(scratch.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
  const std::wstring dest = DestIn(scratch);
  const std::wstring outside = scratch.Join(L"outside");
  ASSERT_TRUE(Utils::EnsureDirectory(dest, false));
  ASSERT_TRUE(Utils::EnsureDirectory(outside, false));
  Utils::CEntryOutput output(dest);
  ASSERT_TRUE(WriteEntry(&output, L"bin\\a.txt", "a"));
  ASSERT_TRUE(MoveFileW((dest + L"\\bin").c_str(), (dest + L"\\moved").c_str()));
  ASSERT_TRUE(test_unix_link::Make(dest + L"\\bin", outside));
  CScopedKernelHandle file;
  const Utils::NoFollowOpen result = output.CreateFile(L"bin\\b.txt", &file);
  file.reset();
  EXPECT_FALSE(PathExists(outside + L"\\b.txt"));
  EXPECT_NE(Utils::NoFollowOpen::kFailed, result);
  test_unix_link::Remove(dest + L"\\bin");
}

}  // namespace
