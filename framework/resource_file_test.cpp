/*
 * Checks how resource extraction reports its outcome through return codes: 0 when the raw or
 * deflated resource was written over the target, -4 when the resource is missing or empty, -1 when
 * the target file cannot be opened, and -8 when deflated data is not one complete stream. Each
 * test writes into a fresh scratch folder and reads the file back, so the read length shows what
 * the call left on disk.
 */
#include "framework/resource_file.h"

#include <gtest/gtest.h>

#include "framework/file_utils.h"
#include "framework/scoped_handle.h"
#include "framework/test_scratch_dir.h"

namespace {

TEST(ResourceFile, WritesAndReplaces) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"out.bin");
  // The 100-byte file is longer than the 14-byte result, so the length read back proves the old
  // content was truncated, not partly overwritten.
  Utils::WriteStringToFile(path, std::string(100, 'x'), false);
  EXPECT_EQ(0, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN", path));
  std::string bytes;
  EXPECT_EQ(14, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ("resource bytes", bytes);
}

TEST(ResourceFile, MissingOrEmptyResourceLeavesAnEmptyFile) {
  CTestScratchDir dir;
  for (int id : {2, 99}) {
    const std::wstring path = dir.Join(L"out" + std::to_wstring(id));
    EXPECT_EQ(-4, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), id, L"BIN", path));
    std::string bytes = "untouched";
    // A zero length here means the target was still created, just empty, for both the empty
    // resource 2 and the absent resource 99.
    EXPECT_EQ(0, Utils::ReadFileToString(path, &bytes)) << id;
  }
}

TEST(ResourceFile, FileThatCannotBeCreated) {
  CTestScratchDir dir;
  // The parent folder "missing" does not exist, so the file cannot be created at all.
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN",
                                             dir.Join(L"missing\\out.bin")));
  // A file another program holds open for writing is not written into.
  const std::wstring path = dir.Join(L"held.bin");
  CScopedKernelHandle held(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN", path));
  // The sharing violation is still the thread's last error after the call returns, so a caller can
  // read why it failed.
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
}

std::string Inflated() {
  std::string bytes;
  // 600 rounds of the 255 byte values 1 to 255 give 600 * 255 = 153000 bytes, the length checked
  // below.
  for (int i = 0; i < 600; ++i) {
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

TEST(ResourceFile, DeflatedResourceIsWrittenInflated) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"out.bin");
  // 200000 bytes is more than the 153000 inflated ones, so a correct length also shows the old
  // content was cut off.
  Utils::WriteStringToFile(path, std::string(200000, 'x'), false);
  EXPECT_EQ(0, Utils::ReleaseDeflatedResourceToFile(GetModuleHandleW(nullptr), 3, L"BIN", path));
  std::string bytes;
  EXPECT_EQ(153000, Utils::ReadFileToString(path, &bytes));
  EXPECT_TRUE(bytes == Inflated());
}

TEST(ResourceFile, DeflatedResourceThatIsNotOneWholeStream) {
  CTestScratchDir dir;
  // Not deflated at all, cut short, and followed by a stray byte.
  for (int id : {1, 4, 5}) {
    const std::wstring path = dir.Join(L"out" + std::to_wstring(id));
    EXPECT_EQ(-8, Utils::ReleaseDeflatedResourceToFile(GetModuleHandleW(nullptr), id, L"BIN", path))
        << id;
  }
  const std::wstring path = dir.Join(L"missing");
  // The missing resource is reported as -4 before any inflating, so it is not mistaken for a bad
  // stream.
  EXPECT_EQ(-4, Utils::ReleaseDeflatedResourceToFile(GetModuleHandleW(nullptr), 2, L"BIN", path));
  EXPECT_EQ(-1, Utils::ReleaseDeflatedResourceToFile(GetModuleHandleW(nullptr), 3, L"BIN",
                                                     dir.Join(L"missing\\out.bin")));
}

}  // namespace
