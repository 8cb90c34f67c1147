#include "framework/app/resource_file.h"

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

TEST(ResourceFile, WritesAndReplaces) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"out.bin");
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
    EXPECT_EQ(0, Utils::ReadFileToString(path, &bytes)) << id;
  }
}

TEST(ResourceFile, FileThatCannotBeCreated) {
  CTestScratchDir dir;
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN",
                                             dir.Join(L"missing\\out.bin")));
  // A file another program holds open for writing is not written into.
  const std::wstring path = dir.Join(L"held.bin");
  CScopedKernelHandle held(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN", path));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
}

bool Doubled(const void* data, size_t size, std::string* out) {
  for (size_t i = 0; i < size; ++i) out->append(2, static_cast<const char*>(data)[i]);
  return true;
}

bool Corrupt(const void*, size_t, std::string* out) {
  *out = "half";
  return false;
}

TEST(ResourceFile, DecodedResource) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"out.bin");
  const HMODULE module = GetModuleHandleW(nullptr);
  EXPECT_EQ(0, Utils::ReleaseDecodedResourceToFile(module, 1, L"BIN", path, &Doubled));
  std::string bytes;
  EXPECT_EQ(28, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ("rreessoouurrccee  bbyytteess", bytes);
  // What a failed decode made is not written.
  EXPECT_EQ(-8, Utils::ReleaseDecodedResourceToFile(module, 1, L"BIN", path, &Corrupt));
  EXPECT_EQ(0, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ(-4, Utils::ReleaseDecodedResourceToFile(module, 2, L"BIN", path, &Doubled));
  EXPECT_EQ(-1, Utils::ReleaseDecodedResourceToFile(module, 1, L"BIN",
                                                    dir.Join(L"missing\\out.bin"), &Doubled));
}

}  // namespace
