// In a program of its own: the process's peak memory is the measure, and no other test
// may have raised it first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "installer/sevenzip/extract_7z_archive.h"
#include "tests/archive_test_support.h"
#include "tests/process_memory.h"

namespace {

const wchar_t kLibrary[] = L"" ORVEL_7Z_DLL;
constexpr size_t kMiB = 1 << 20;

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Both archives hold one entry in 64 MB blocks; unbounded, the library decodes a block per
// processor ahead of the file being written, so the larger entry would take eight times
// the memory of the smaller on an eight-core machine.
TEST(Extract7zMemoryTest, PeakMemoryDoesNotGrowWithTheEntrySize) {
  const struct {
    const wchar_t* archive;
    uint64_t size;
  } cases[] = {{L"large-64m.7z", 64 * kMiB}, {L"large-512m.7z", 512 * kMiB}};
  const size_t before = GetPeakMemory().Larger();
  size_t peaks[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    CTestScratchDir scratch;
    ASSERT_TRUE(Extract7zArchive(kLibrary, ArchiveFixture(cases[i].archive), DestIn(scratch),
                                 [](int, const std::wstring&) {}, nullptr, 0, 100));
    EXPECT_EQ(cases[i].size, FileSize(DestIn(scratch) + L"\\large.bin"));
    peaks[i] = GetPeakMemory().Larger();
    EXPECT_LT(peaks[i] - before, 64 * kMiB) << testing::PrintToString(cases[i].archive);
  }
  EXPECT_LT(peaks[1] - peaks[0], 32 * kMiB);
  EXPECT_LT(peaks[1], 256 * kMiB);
}

}  // namespace
