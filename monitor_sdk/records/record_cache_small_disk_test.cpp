// Record bursts on a nearly full disk: every record is cached or refused with a log line,
// never the process lost, and what was cached is read back once space returns.
#include "monitor_sdk/records/record_cache_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/testing/small_disk.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;

constexpr int64_t kAid = 7777;
constexpr uint64_t kFileSize = 1048576;
const char kRefused[] = "[Veltrin] Drop one record because failure of creating file";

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

TEST(RecordCacheSmallDiskTest, BurstCostsRecordsWithALineEachAndTheRestArrives) {
  const NearlyFull kCases[] = {
      {"no space", 0},
      {"less than a cache file", 300 * 1024},
      {"one cache file and a bit", kFileSize + 300 * 1024},
  };
  const int kBurst = 2000, kAfter = 100;
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  int round = 0;
  for (const NearlyFull& nearly : kCases) {
    SCOPED_TRACE(nearly.name);
    TestLogCapture log;
    CoreConfig config;
    config.work_dir = disk.Sub((L"work" + std::to_wstring(++round)).c_str());
    config.app_version = "1.0";
    config.os_version = "os";
    RecordCacheManager manager(kAid, config, "url", L"4242", kFileSize, 5242880);
    const FilePath prepare = config.work_dir.Append(L"prepare");

    ASSERT_TRUE(disk.LeaveFree(nearly.free_bytes));
    for (int n = 0; n < kBurst; ++n) manager.SaveRecord(1000, RecordFor(n));
    const int refused = log.Count(kRefused);
    EXPECT_GT(refused, 0);
    // Only the file being appended to; none was left for a refused record.
    const std::vector<FilePath> left = FilesIn(prepare);
    EXPECT_LE(left.size(), 1u);
    for (const FilePath& path : left) EXPECT_GT(veltrin_base::FileSizeOf(path), 0) << path;

    ASSERT_TRUE(disk.Release());
    for (int n = kBurst; n < kBurst + kAfter; ++n) manager.SaveRecord(1000, RecordFor(n));
    EXPECT_EQ(refused, log.Count(kRefused));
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

}  // namespace
}  // namespace veltrin
