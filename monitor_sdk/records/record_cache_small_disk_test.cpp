// Record bursts on a nearly full disk: every record is cached or counted in a refusal
// line, never the process lost, a burst is refused in seconds, and what was cached is read
// back once space returns.
#include "monitor_sdk/records/record_cache_manager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/records/veltrin_core.h"
#include "monitor_sdk/testing/small_disk.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;

constexpr int64_t kAid = 7777;
constexpr uint64_t kFileSize = 1048576;

// The records that refusal lines count: "[Veltrin] Drop one record because ..." or
// "[Veltrin] Drop <n> records because ...".
int RefusedInLines() {
  const std::string kDrop = "[Veltrin] Drop ";
  const std::string kBecause = " because failure of creating file";
  int refused = 0;
  for (const std::string& line : TestLogCapture::Lines()) {
    const size_t drop = line.find(kDrop);
    if (drop == std::string::npos || line.find(kBecause, drop) == std::string::npos) continue;
    const std::string count = line.substr(drop + kDrop.size());
    refused += count.compare(0, 10, "one record") == 0 ? 1 : std::atoi(count.c_str());
  }
  return refused;
}

std::string RecordFor(int n) {
  return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(1000, 'p') + "\"}";
}

int NumberOf(const std::string& record) {
  return std::atoi(record.c_str() + record.find(':') + 1);
}

std::vector<FilePath> FilesIn(const FilePath& dir) {
  std::vector<FilePath> files;
  FileEnumerator enumerator(dir, true, FileEnumerator::kFiles);
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    files.push_back(path);
  return files;
}

struct NearlyFull {
  const char* name;
  uint64_t free_bytes;
};
// Less than a cache file's room makes each try of a new file write most of one before the
// disk refuses it.
const NearlyFull kNearlyFull[] = {
    {"no space", 0},
    {"less than a cache file", 900 * 1024},
    {"one cache file and a bit", kFileSize + 300 * 1024},
};

CoreConfig ConfigOn(const SmallDisk& disk, const std::wstring& folder) {
  CoreConfig config;
  config.work_dir = disk.Sub(folder.c_str());
  config.app_version = "1.0";
  config.os_version = "os";
  return config;
}

TEST(RecordCacheSmallDiskTest, BurstCostsCountedRecordsAndTheRestArrives) {
  const int kBurst = 2000, kAfter = 100;
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  int round = 0;
  for (const NearlyFull& nearly : kNearlyFull) {
    SCOPED_TRACE(nearly.name);
    TestLogCapture log;
    const CoreConfig config = ConfigOn(disk, L"work" + std::to_wstring(++round));
    RecordCacheManager manager(kAid, config, "url", L"4242", kFileSize, 5242880);
    const FilePath prepare = config.work_dir.Append(L"prepare");

    ASSERT_TRUE(disk.LeaveFree(nearly.free_bytes));
    for (int n = 0; n < kBurst; ++n) manager.SaveRecord(1000, RecordFor(n));
    manager.CountRefusedRecords();
    const int refused = RefusedInLines();
    EXPECT_GT(refused, 0);
    // Only the file being appended to; none was left for a refused record.
    const std::vector<FilePath> left = FilesIn(prepare);
    EXPECT_LE(left.size(), 1u);
    for (const FilePath& path : left) EXPECT_GT(veltrin_base::FileSizeOf(path), 0) << path;

    ASSERT_TRUE(disk.Release());
    for (int n = kBurst; n < kBurst + kAfter; ++n) manager.SaveRecord(1000, RecordFor(n));
    manager.CountRefusedRecords();
    EXPECT_EQ(refused, RefusedInLines());
    manager.MoveAllToReady();
    std::vector<int> delivered;
    for (;;) {
      std::vector<std::string> records;
      manager.ReadReadyRecords(&records, nullptr);
      if (records.empty()) break;
      for (const std::string& record : records) delivered.push_back(NumberOf(record));
      manager.DeleteUploadedFiles(true);
    }
    // The records cached before the disk filled, and those after it had room again.
    std::sort(delivered.begin(), delivered.end());
    std::vector<int> expected;
    for (int n = 0; n < kBurst - refused; ++n) expected.push_back(n);
    for (int n = kBurst; n < kBurst + kAfter; ++n) expected.push_back(n);
    EXPECT_EQ(expected, delivered);
  }
}

// The records in the cache files below work, wherever they wait.
int RecordsOnDisk(const FilePath& work) {
  int records = 0;
  for (const FilePath& path : FilesIn(work)) {
    RecordFile file(path);
    if (!file.Open()) continue;
    while (file.HasNext()) records += !file.ReadRecord().empty();
  }
  return records;
}

// An application's burst on a full disk, released at once: the release writes what the
// runner had not, and a record that does not fit must cost no try of a new file, each
// writing up to a file's size, or the release takes minutes. The time bound only tells
// seconds from minutes.
TEST(RecordCacheSmallDiskTest, ReleaseOfABurstOnAFullDiskTakesSecondsAndCountsEachRecord) {
  const int kBurst = 10000;
  const DWORD kSecondsNotMinutes = 30000;
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  int round = 0;
  for (const NearlyFull& nearly : kNearlyFull) {
    SCOPED_TRACE(nearly.name);
    TestLogCapture log;
    CoreConfig config = ConfigOn(disk, L"release" + std::to_wstring(++round));
    config.pid_text = "4242";
    auto core = std::make_unique<VeltrinCore>(kAid, config);
    ASSERT_TRUE(disk.LeaveFree(nearly.free_bytes));
    const DWORD start = ::GetTickCount();
    for (int n = 0; n < kBurst; ++n) core->PostSaveRecord(1000, RecordFor(n), false);
    core.reset();
    const DWORD took = ::GetTickCount() - start;
    EXPECT_LT(took, kSecondsNotMinutes);
    // A run of refusals tries no new file until the disk has more room.
    EXPECT_GE(2, log.Count("[Veltrin] Failed to create mmap file") +
                     log.Count("[Veltrin] Failed to create record file"));
    EXPECT_EQ(kBurst, RefusedInLines() + RecordsOnDisk(config.work_dir));
    ASSERT_TRUE(disk.Release());
    veltrin_base::DeleteFiles(FilesIn(config.work_dir));
  }
}

}  // namespace
}  // namespace veltrin
