// The guard file: what it records of a loss, and a count that a crash left unreported
// being told of after the next open.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_guard.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

using trsk_test::ScratchDir;

// The record as another reader sees it while the guard is open.
bool ReadRecord(const ScratchDir& dir, trsk::GuardRecord* record) {
  // Write sharing is required because the guard holds the file open for writing; an open that
  // allowed only read sharing would be refused.
  veltrin_base::ScopedFileHandle file(CreateFileW(
      (dir.Sub(L"cache") + L"\\app__default.trsk.guard").c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD got = 0;
  return file.is_valid() && ReadFile(file.get(), record, sizeof(*record), &got, nullptr) &&
         got == sizeof(*record);
}

TEST(TrskGuardTest, RecordsWhoDroppedAndClearsOnceTold) {
  ScratchDir dir;
  trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, TRSK_COMPRESS_NONE);
  ASSERT_NE(nullptr, handle);
  ASSERT_EQ(TRSK_OK, trsk_guard_open(handle));
  ASSERT_EQ(TRSK_OK, trsk_guard_open(handle));  // once is enough
  // The test expects this 4000-byte line to be dropped by the two-page cache and counted as one
  // line, with more than 4000 bytes.
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", std::string(4000, 'x').c_str());

  trsk::GuardRecord record;
  ASSERT_TRUE(ReadRecord(dir, &record));
  EXPECT_EQ(0, memcmp("TRSKGRD1", record.magic, 8));
  EXPECT_EQ(0u, record.user_id);
  EXPECT_EQ(GetCurrentProcessId(), record.pid);
  EXPECT_STREQ("process", record.process_name);
  EXPECT_EQ(GetCurrentThreadId(), record.thread_id);
  EXPECT_STREQ("", record.thread_name);
  EXPECT_EQ(1u, record.lost.lines);
  EXPECT_GT(record.lost.bytes, 4000u);

  // Once a later line is written, the pending count has been told and the record's count reads
  // zero again.
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "after");
  ASSERT_TRUE(ReadRecord(dir, &record));
  EXPECT_EQ(0u, record.lost.lines);
  trsk_close(handle);
  EXPECT_EQ(TRSK_ERR_ARGUMENT, trsk_guard_open(nullptr));
}

TEST(TrskGuardTest, CountLeftByAnEndedRunIsToldAfterTheNextOpen) {
  ScratchDir dir;
  {
    // A run that dropped two lines and ended before it could say so.
    trsk::Config earlier;
    // Only the fields that GuardFilePath uses are set, which names the same
    // "app__default.trsk.guard" file that the later trsk_open uses.
    earlier.name = L"default";
    earlier.process_name = L"app";
    earlier.cache_dir = dir.Sub(L"cache");
    ASSERT_EQ(TRSK_OK, trsk::CreateFolderTree(earlier.cache_dir));
    std::unique_ptr<trsk::CGuard> guard;
    ASSERT_EQ(TRSK_OK, trsk::CGuard::Open(earlier, &guard));
    // Two losses of 100 and 60 bytes: the report sums them to 160 and shows the first and last
    // times, given in microseconds, as seconds with three decimals.
    guard->record()->lost.Count(100, 1700000000123000);
    guard->record()->lost.Count(60, 1700000000456000);
  }
  // The guard's destructor left the record in the file, so this open finds the count of a run that
  // ended without reporting it.
  trsk_handle* handle = trsk_test::OpenTwoPageCache(dir, TRSK_COMPRESS_NONE);
  ASSERT_NE(nullptr, handle);
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "before the guard");
  // The leftover count is told once the guard is open: its line falls after the line written
  // before and ahead of "next".
  ASSERT_EQ(TRSK_OK, trsk_guard_open(handle));
  trsk_write_text(handle, TRSK_LEVEL_INFO, "t", "next");
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);

  std::vector<std::string> texts;
  for (const std::string& line : trsk_test::ReadPlainLines(dir.Sub(L"log")))
    texts.push_back(trsk_test::LineText(line));
  EXPECT_EQ((std::vector<std::string>{"before the guard",
                                      "dropped 2 lines (160 bytes) written from 1700000000.123 "
                                      "to 1700000000.456: no cache block had room",
                                      "next"}),
            texts);
}

}  // namespace
