// Record bursts on a nearly full disk: every record is cached or counted in a refusal
// line, never the process lost, a burst is refused in seconds, a kill during its release
// leaves what it cut short counted, and what was cached is read back once space returns.
#include "monitor_sdk/records/record_cache_manager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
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

// The records that lines of one kind count: "<lead>one record<tail>" or
// "<lead><n> records<tail>".
int CountedIn(const std::vector<std::string>& lines, const std::string& lead,
              const std::string& tail) {
  int counted = 0;
  for (const std::string& line : lines) {
    const size_t at = line.find(lead);
    if (at == std::string::npos || line.find(tail, at) == std::string::npos) continue;
    const std::string count = line.substr(at + lead.size());
    counted += count.compare(0, 10, "one record") == 0 ? 1 : std::atoi(count.c_str());
  }
  return counted;
}

int RefusedIn(const std::vector<std::string>& lines) {
  return CountedIn(lines, "[Veltrin] Drop ", " because failure of creating file");
}

int RefusedInLines() { return RefusedIn(TestLogCapture::Lines()); }

const char kReleaseLead[] = "[Veltrin] Release with ";
const char kReleaseTail[] = " not yet written";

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

// The releasing process of the kill case: a burst on a full disk, released at once. Its log
// lines go to a file off the small disk, which survives the kill; at the line that counts
// what the release has left it signals its parent and, when asked, holds there until killed.
constexpr wchar_t kWorkVariable[] = L"VLT_RELEASE_CHILD_WORK";
constexpr wchar_t kLogVariable[] = L"VLT_RELEASE_CHILD_LOG";
constexpr wchar_t kCountedVariable[] = L"VLT_RELEASE_CHILD_COUNTED";
constexpr wchar_t kHoldVariable[] = L"VLT_RELEASE_CHILD_HOLD";
constexpr int kKilledBurst = 10000;

HANDLE g_child_log = nullptr;
HANDLE g_child_counted = nullptr;
bool g_child_holds = false;

void ChildSink(const std::wstring& line) {
  static std::mutex mutex;
  const std::string text = veltrin_base::Utf16ToUtf8(line) + "\n";
  {
    std::lock_guard<std::mutex> hold(mutex);
    DWORD wrote = 0;
    ::WriteFile(g_child_log, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  }
  if (text.find(kReleaseLead) == std::string::npos) return;
  ::SetEvent(g_child_counted);
  if (g_child_holds) ::Sleep(INFINITE);
}

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

TEST(RecordCacheReleaseChild, DISABLED_ReleasesABurst) {
  const std::wstring work = Variable(kWorkVariable);
  ASSERT_FALSE(work.empty());
  veltrin_base::ScopedFileHandle log(::CreateFileW(Variable(kLogVariable).c_str(),
                                                   GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
  veltrin_base::ScopedKernelHandle counted(
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Variable(kCountedVariable).c_str()));
  ASSERT_TRUE(log.is_valid() && counted.is_valid());
  g_child_log = log.get();
  g_child_counted = counted.get();
  g_child_holds = Variable(kHoldVariable) == L"1";
  veltrin_base::SetDebugModeForTesting(true);
  veltrin_base::SetStreamLogSwitch(true, veltrin_base::kLogInfo);
  veltrin_base::SetDebugOutputSinkForTesting(&ChildSink);

  CoreConfig config;
  config.work_dir = FilePath(work);
  config.app_version = "1.0";
  config.os_version = "os";
  config.pid_text = "4242";
  auto core = std::make_unique<VeltrinCore>(kAid, config);
  for (int n = 0; n < kKilledBurst; ++n) core->PostSaveRecord(1000, RecordFor(n), false);
  core.reset();
  veltrin_base::SetDebugOutputSinkForTesting(nullptr);
}

std::vector<std::string> LinesOf(const FilePath& path) {
  std::vector<std::string> lines;
  std::istringstream in(veltrin_base::ReadFileToString(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A process killed while it releases a burst on a full disk: what the log counts as left
// at the release's start, with the refusal lines and the records on disk, accounts for
// every record handed over. Held at that line, the kill cuts at a known point and the sum
// is exact; killed later, the release has written or refused part of what it counted, so
// what is missing lies within the count.
TEST(RecordCacheSmallDiskTest, KillDuringReleaseLeavesEveryRecordOnDiskOrCounted) {
  const struct {
    const char* name;
    bool holds;
  } kKillPoints[] = {{"killed at the release's count", true},
                     {"killed while the release goes on", false}};
  const NearlyFull kDisks[] = {kNearlyFull[0], kNearlyFull[2]};
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  // Off the small disk: a full disk would refuse the child's log too.
  veltrin_base::ScopedTempDir logs;
  int round = 0;
  for (const NearlyFull& nearly : kDisks) {
    for (const auto& kill : kKillPoints) {
      SCOPED_TRACE(testing::Message() << nearly.name << ", " << kill.name);
      const std::wstring tag = std::to_wstring(++round);
      const FilePath work = disk.Sub((L"killed" + tag).c_str());
      const FilePath log = logs.path().Append(L"child" + tag + L".log");
      const std::wstring counted_name = L"Local\\vlt_release_counted_" +
                                        std::to_wstring(::GetCurrentProcessId()) + L"_" + tag;
      veltrin_base::ScopedKernelHandle counted(
          ::CreateEventW(nullptr, TRUE, FALSE, counted_name.c_str()));
      ASSERT_TRUE(counted.is_valid());
      ASSERT_TRUE(disk.LeaveFree(nearly.free_bytes));

      TestChildProcess child("RecordCacheReleaseChild.DISABLED_ReleasesABurst",
                             {{kWorkVariable, work.value()},
                              {kLogVariable, log.value()},
                              {kCountedVariable, counted_name},
                              {kHoldVariable, kill.holds ? L"1" : L"0"}});
      ASSERT_TRUE(child.started());
      HANDLE waits[] = {counted.get(), child.handle()};
      ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 120000))
          << "the release never counted what it had left";
      // Ending just after this look, the child is taken as killed: the looser check holds
      // for it as well.
      DWORD exit_code = 0;
      const bool ended_by_itself = !kill.holds && child.Wait(0, &exit_code);
      child.Kill();

      const std::vector<std::string> lines = LinesOf(log);
      const int unwritten = CountedIn(lines, kReleaseLead, kReleaseTail);
      const int refused = RefusedIn(lines);
      const int on_disk = RecordsOnDisk(work);
      EXPECT_GT(unwritten, 0) << "nothing was left to lose at the kill";
      if (kill.holds || ended_by_itself) {
        // Ended by itself, the release lost nothing.
        EXPECT_EQ(kKilledBurst - (ended_by_itself ? 0 : unwritten), on_disk + refused);
      } else {
        EXPECT_LE(on_disk + refused, kKilledBurst) << "a record counted twice";
        EXPECT_LE(kKilledBurst, on_disk + refused + unwritten) << "a record lost uncounted";
      }
      ASSERT_TRUE(disk.Release());
      veltrin_base::DeleteFiles(FilesIn(work));
    }
  }
}

}  // namespace
}  // namespace veltrin
