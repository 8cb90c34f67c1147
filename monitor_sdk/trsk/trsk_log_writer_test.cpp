/*
 * Exercises CLogWriter in scratch folders: distinct names for files started in the same
 * millisecond and size cleanup that spares other processes' files. It also covers expiry by last
 * write time, a new file when the current one loses write access, and appending to a file of the
 * same name across writers.
 */
#include "monitor_sdk/trsk/trsk_log_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// A 1 MiB file limit, a 100 KiB folder limit and three days of age.
trsk::Config WriterConfig(const trsk_test::ScratchDir& dir) {
  trsk::Config config;
  config.name = L"default";
  config.process_name = L"app";
  config.log_dir = dir.path();
  config.max_file_size = 1 << 20;
  config.max_size = 100 * 1024;
  config.expire_days = 3;
  return config;
}

// Fills a file with 'x' bytes. A nonzero time is set as its last write time: milliseconds become
// 100-ns ticks, offset from the FILETIME epoch of 1601 to 1970.
void MakeFile(const std::wstring& path, size_t size, uint64_t last_write_ms = 0) {
  veltrin_base::ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  std::vector<char> data(size, 'x');
  DWORD wrote = 0;
  WriteFile(file.get(), data.data(), static_cast<DWORD>(size), &wrote, nullptr);
  if (last_write_ms) {
    uint64_t ticks = last_write_ms * 10000 + 116444736000000000ULL;
    FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(file.get(), nullptr, nullptr, &time);
  }
}

TEST(TrskLogWriterTest, SameMillisecondStartsGetDistinctNames) {
  trsk_test::ScratchDir dir;
  trsk::Config config = WriterConfig(dir);
  // With a 15-byte file limit, the second 10-byte write has to start a second file.
  config.max_file_size = 15;
  trsk::CLogWriter writer(config);
  const uint8_t bytes[10] = {};
  const uint64_t stamp = 1714550400123456ULL;
  writer.Write(bytes, sizeof(bytes), stamp);
  writer.Write(bytes, sizeof(bytes), stamp);
  std::vector<std::wstring> files = trsk_test::ListFiles(dir.path(), L"*.trsk.hot");
  ASSERT_EQ(2u, files.size());
  EXPECT_NE(std::wstring::npos, files[0].find(L"_1714550400123__app__default.trsk.hot"));
  EXPECT_NE(std::wstring::npos, files[1].find(L"_1714550400124__app__default.trsk.hot"));
}

TEST(TrskLogWriterTest, SizeLimitDeletesOldestFiles) {
  trsk_test::ScratchDir dir;
  trsk::Config config = WriterConfig(dir);
  for (int i = 0; i < 10; ++i) {
    // Ten files of this process and name with ascending dates and milliseconds, 12 KiB each.
    MakeFile(dir.Sub((L"2024_01_0" + std::to_wstring(i) + L"_17000000" + std::to_wstring(i) +
                      L"000__app__default.trsk.hot").c_str()),
             12 * 1024);
  }
  // Another process's file, which cleanup must never list or delete.
  MakeFile(dir.Sub(L"2024_01_01_1__other__default.trsk.hot"), 12 * 1024);
  trsk::CLogWriter writer(config);
  std::vector<uint8_t> block(10 * 1024);
  writer.Write(block.data(), block.size(), 1800000000000000ULL);
  std::vector<std::wstring> files = trsk_test::ListFiles(dir.path(), L"*__app__*.trsk.hot");
  // Seven old files and the new one: 7 x 12 + 10 <= 100 KiB.
  ASSERT_EQ(8u, files.size());
  // The three oldest, days 00 to 02, are gone.
  EXPECT_EQ(0u, files[0].find(L"2024_01_03_"));
  EXPECT_EQ(1u, trsk_test::ListFiles(dir.path(), L"*__other__*").size());
}

TEST(TrskLogWriterTest, ExpiryAndFileGoneFromUnderneath) {
  trsk_test::ScratchDir dir;
  trsk::Config config = WriterConfig(dir);
  uint64_t now = trsk::NowUnixMs();
  uint64_t age = 3 * 86400000ULL;
  // Exactly three days old is deleted; one minute younger is kept.
  MakeFile(dir.Sub(L"2024_01_01_1__app__default.trsk.hot"), 10, now - age);
  MakeFile(dir.Sub(L"2024_01_01_2__app__default.trsk.hot"), 10, now - age + 60000);
  trsk::CLogWriter writer(config);
  writer.Expire();
  EXPECT_EQ((std::vector<std::wstring>{L"2024_01_01_2__app__default.trsk.hot"}),
            trsk_test::ListFiles(dir.path(), L"*.trsk.hot"));

  const uint8_t bytes[10] = {};
  writer.Write(bytes, sizeof(bytes), 1714550400000000ULL);
  // The file that the first write started; its name carries the stamp's millisecond.
  std::wstring current = dir.Sub(L"2024_05_01_1714550400000__app__default.trsk.hot");
  // Made read-only from outside: the next block starts a new file.
  ASSERT_TRUE(SetFileAttributesW(current.c_str(), FILE_ATTRIBUTE_READONLY));
  writer.Write(bytes, sizeof(bytes), 1714550500000000ULL);
  SetFileAttributesW(current.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The surviving old file, the now read-only file and the new one.
  EXPECT_EQ(3u, trsk_test::ListFiles(dir.path(), L"*.trsk.hot").size());
}

TEST(TrskLogWriterTest, ReopenedFileIsAppendedNotTruncated) {
  trsk_test::ScratchDir dir;
  trsk::Config config = WriterConfig(dir);
  // Not records, but long enough not to pass for a record torn by a crash.
  const std::vector<uint8_t> first(40, 1), second(30, 2);
  const uint64_t stamp = 1714550400000000ULL;
  // Two temporary writers each start with last_name_ms_ of 0, so the same stamp gives the same
  // name and the second writer appends to the first one's file.
  trsk::CLogWriter(config).Write(first.data(), first.size(), stamp);
  trsk::CLogWriter(config).Write(second.data(), second.size(), stamp);
  std::vector<std::wstring> files = trsk_test::ListFiles(dir.path(), L"*.trsk.hot");
  ASSERT_EQ(1u, files.size());
  std::vector<uint8_t> data;
  ASSERT_TRUE(trsk::ReadWholeFile(dir.Sub(files[0].c_str()), &data));
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // The file holds the first bytes followed by the second, with nothing cut or overwritten.
  EXPECT_EQ(both, data);
}

}  // namespace
