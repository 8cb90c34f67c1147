/*
 * Tests writing the test program's own resources to files. It checks that old content is replaced,
 * that a missing or empty resource leaves an empty file, and that create failures are reported,
 * including a sharing violation. It also checks that a decoded resource replaces the file whole or
 * not at all, even on a nearly full disk. Doubled, Corrupt and Big are decoders that repeat each
 * byte, fail, and produce 1 MiB.
 */
#include "framework/app/resource_file.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"
#include "monitor_sdk/testing/small_disk.h"

namespace {

TEST(ResourceFile, WritesAndReplaces) {
  CTestScratchDir dir;
  const std::wstring path = dir.Join(L"out.bin");
  // The 100 'x' bytes already there make a read of exactly 14 bytes prove the file was truncated,
  // not overwritten at its start.
  Utils::WriteStringToFile(path, std::string(100, 'x'), false);
  EXPECT_EQ(0, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN", path));
  std::string bytes;
  EXPECT_EQ(14, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ("resource bytes", bytes);
}

TEST(ResourceFile, MissingOrEmptyResourceLeavesAnEmptyFile) {
  CTestScratchDir dir;
  // Ids 2 and 99 cover the empty and the missing resource; both fail only after the file was
  // created.
  for (int id : {2, 99}) {
    const std::wstring path = dir.Join(L"out" + std::to_wstring(id));
    EXPECT_EQ(-4, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), id, L"BIN", path));
    std::string bytes = "untouched";
    // Expecting 0 bytes shows the file exists and was emptied by CREATE_ALWAYS.
    EXPECT_EQ(0, Utils::ReadFileToString(path, &bytes)) << id;
  }
}

TEST(ResourceFile, FileThatCannotBeCreated) {
  CTestScratchDir dir;
  // The folder "missing" does not exist, so CreateFileW fails and the function returns -1.
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN",
                                             dir.Join(L"missing\\out.bin")));
  // A file another program holds open for writing is not written into.
  const std::wstring path = dir.Join(L"held.bin");
  // This handle already writes to the file, and the function's own open allows only shared
  // reading, so that open conflicts with it.
  CScopedKernelHandle held(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(-1, Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), 1, L"BIN", path));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
}

bool Doubled(const void* data, size_t size, std::string* out) {
  // Each input byte is appended twice: the 14 bytes of "resource bytes" become 28.
  for (size_t i = 0; i < size; ++i) out->append(2, static_cast<const char*>(data)[i]);
  return true;
}

bool Corrupt(const void*, size_t, std::string* out) {
  *out = "half";
  return false;
}

bool Big(const void*, size_t, std::string* out) {
  // 1 << 20 is 1,048,576 bytes, far more than the 65,536 bytes the disk test leaves free.
  out->assign(1 << 20, 'b');
  return true;
}

// Written as the folder's file, replaced whole: whatever fails (the decode, a missing
// resource, a full disk) leaves the file that was there as it was and no temporary file,
// and the last error says why.
TEST(ResourceFile, DecodedResourceReplacesTheFileWholeOrNotAtAll) {
  CTestScratchDir dir;
  Utils::CWalkedFolder folder;
  ASSERT_EQ(Utils::WalkResult::kOpened, Utils::CWalkedFolder::Open(dir.path(), L"", false, &folder));
  const std::wstring path = dir.Join(L"out.exe");
  const HMODULE module = GetModuleHandleW(nullptr);
  Utils::WriteStringToFile(path, std::string(100, 'x'), false);
  // The 100-byte file is replaced by the 28 doubled bytes.
  EXPECT_EQ(0, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", folder, L"out.exe", &Doubled));
  std::string bytes;
  EXPECT_EQ(28, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ("rreessoouurrccee  bbyytteess", bytes);

  EXPECT_EQ(-8, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", folder, L"out.exe", &Corrupt));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
  for (int id : {2, 99}) {
    EXPECT_EQ(-4, Utils::ReleaseDecodedResourceToFolder(module, id, L"BIN", folder, L"out.exe", &Doubled));
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << id;
  }
  // An unopened, default-constructed folder makes ReplaceFileWhole fail, giving -1.
  EXPECT_EQ(-1, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", Utils::CWalkedFolder(), L"out.exe",
                                                      &Doubled));
  // After the four failures above, the file still holds the first successful result.
  EXPECT_EQ(28, Utils::ReadFileToString(path, &bytes));
  EXPECT_EQ("rreessoouurrccee  bbyytteess", bytes);
  EXPECT_FALSE(PathFileExistsW(dir.Join(L"out.exe.tmp").c_str()));
}

TEST(ResourceFile, AFullDiskLeavesTheOldFileWhole) {
  veltrin::SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  const std::wstring dir = disk.Sub(L"programs").value();
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  Utils::CWalkedFolder folder;
  ASSERT_EQ(Utils::WalkResult::kOpened, Utils::CWalkedFolder::Open(dir, L"", false, &folder));
  const HMODULE module = GetModuleHandleW(nullptr);
  ASSERT_EQ(0, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", folder, L"out.exe", &Doubled));
  // 64 * 1024 leaves 65,536 bytes free, so Big's output cannot fit.
  ASSERT_TRUE(disk.LeaveFree(64 * 1024)) << disk.FreeBytes();

  EXPECT_EQ(-1, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", folder, L"out.exe", &Big));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  std::string bytes;
  EXPECT_EQ(28, Utils::ReadFileToString(Utils::JoinPath(dir, L"out.exe"), &bytes));
  EXPECT_EQ("rreessoouurrccee  bbyytteess", bytes);
  EXPECT_FALSE(PathFileExistsW(Utils::JoinPath(dir, L"out.exe.tmp").c_str()));

  ASSERT_TRUE(disk.Release());
  // With the space given back, the same call succeeds and the file holds all 1 << 20 bytes.
  EXPECT_EQ(0, Utils::ReleaseDecodedResourceToFolder(module, 1, L"BIN", folder, L"out.exe", &Big));
  EXPECT_EQ(1 << 20, Utils::ReadFileToString(Utils::JoinPath(dir, L"out.exe"), &bytes));
}

}  // namespace
