// Record bursts on a nearly full disk: every record is cached or counted in a refusal
// line, never the process lost, a burst is refused in seconds, a kill during its release
// leaves what it cut short counted in the log a host keeps, and what was cached is read
// back once space returns.
#include "monitor_sdk/records/record_cache_manager.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "monitor_sdk/api/recorders.h"
#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/records/veltrin_core.h"
#include "monitor_sdk/testing/small_disk.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/testing/trsk_log_lines.h"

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

// The releasing process of the kill case, an application as the installer is one: a burst
// of events through the public API, each followed by an upload request, on a full disk,
// released at once or after a pause, with its uploads let finish. With two instances, of
// one process type and pid text, each takes half the burst, the second after the first,
// whose runner starts storing only as the release begins: its first store then waits for
// the process lock the first holds (up to half a second), as when a host hands records
// over faster than the lock's tries. Debug mode stays off; the SDK's log is its
// trsk log, off the small disk, as in a real host. The event tells the parent that the
// release begins. Run again in the same log folder ("recover"), it writes out what the
// killed run's log held, as the host's next run would.
constexpr wchar_t kWorkVariable[] = L"VLT_RELEASE_CHILD_WORK";
constexpr wchar_t kLogVariable[] = L"VLT_RELEASE_CHILD_LOG";
constexpr wchar_t kReleasingVariable[] = L"VLT_RELEASE_CHILD_RELEASING";
constexpr wchar_t kPauseVariable[] = L"VLT_RELEASE_CHILD_PAUSE_MS";
constexpr wchar_t kInstancesVariable[] = L"VLT_RELEASE_CHILD_INSTANCES";
constexpr char kChildProcessName[] = "release_child";
constexpr int kKilledBurst = 10000;

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

TEST(RecordCacheReleaseChild, DISABLED_ReleasesABurst) {
  const std::string log_dir = veltrin_base::Utf16ToUtf8(Variable(kLogVariable));
  const std::wstring work = Variable(kWorkVariable);
  ASSERT_FALSE(log_dir.empty());
  VeltrinWrapper* handle = CreateVeltrinWrapper();
  InitTrsk(handle, log_dir.c_str(), kChildProcessName);
  if (work.empty()) {
    FlushTrsk();
    ReleaseVeltrinWrapper(handle);
    return;
  }
  veltrin_base::ScopedKernelHandle releasing(
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Variable(kReleasingVariable).c_str()));
  ASSERT_TRUE(releasing.is_valid());
  VeltrinGlobalEnvBuilder* global = CreateGlobalEnvBuilder(kAid);
  // Nothing listens there: each upload fails at once.
  global->SetHost("https://localhost:9")
      ->SetWorkDir(veltrin_base::Utf16ToUtf8(work).c_str())
      ->SetDeviceId("device")
      ->SetAppVersion("1.0")
      ->SetInterruptUploadOnExit(false);
  InitGlobalEnv(handle, global);
  ReleaseGlobalEnvBuilder(global);
  const int instances = std::stoi(Variable(kInstancesVariable));
  const char* const kNames[] = {"Mivo", "Mivo Helper"};
  std::vector<VeltrinWrapper*> handles;
  std::vector<EventRecorder*> recorders;
  for (int i = 0; i < instances; ++i) {
    handles.push_back(i == 0 ? handle : CreateVeltrinWrapper());
    VeltrinEnvBuilder* env = CreateEnvBuilder(kAid, kNames[i]);
    env->SetProcessType("Mivo")->SetPid("4242");
    InitEnv(handles[i], env);
    ReleaseEnvBuilder(env);
    recorders.push_back(CreateEventRecorder(handles[i], 1000, "install_info"));
    ASSERT_NE(nullptr, recorders[i]);
  }
  veltrin_base::ScopedKernelHandle hold_second(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (instances == 2) {
    const HANDLE gate = hold_second.get();
    const std::shared_ptr<Veltrin> second = GetOrCreateVeltrin("7777&&Mivo Helper");
    ASSERT_NE(nullptr, second);
    second->domain_manager().record_service()->core()->main_runner()->PostTask(
        [gate] { ::WaitForSingleObject(gate, 60000); });
  }
  for (int n = 0; n < kKilledBurst; ++n) {
    const int i = n * instances / kKilledBurst;
    recorders[i]->SetCategory(("{\"seq\": \"" + std::to_string(n) + "\"}").c_str())->Commit();
    UploadRecordsImmediately(handles[i]);
  }
  ::Sleep(static_cast<DWORD>(std::stoul(Variable(kPauseVariable))));
  ::SetEvent(hold_second.get());
  ::SetEvent(releasing.get());
  for (int i = 0; i < instances; ++i) ReleaseEventRecorder(handles[i], recorders[i]);
  // The first handle's release takes every instance of the aid.
  for (VeltrinWrapper* each : handles) ReleaseVeltrinWrapper(each);
}

// How often each event of the burst is in the cache files below work.
std::map<int, int> EventsOnDisk(const FilePath& work) {
  std::map<int, int> seqs;
  for (const FilePath& path : FilesIn(work)) {
    RecordFile file(path);
    if (!file.Open()) continue;
    while (file.HasNext()) {
      Json::Value record;
      if (Json::Reader().parse(file.ReadRecord(), record) && record["category"].isMember("seq")) {
        ++seqs[std::stoi(record["category"]["seq"].asString())];
      }
    }
  }
  return seqs;
}

// A process killed at any moment of the release of a burst on a full disk, debug mode off:
// its log, as a real host keeps it, and the records on disk account for every record
// handed over, exactly. The release's count comes first, before its wait for uploads, and
// counts the last records handed over (they are stored in order); every earlier one is on
// disk or in a refusal line written before it. Stored after the count, a record may also
// be on disk or in a later refusal line: counted there too, never in none. With two
// instances, whose lines do not say which instance they count, each record is on disk, in
// a refusal line or in a count.
TEST(RecordCacheSmallDiskTest, KillDuringReleaseLeavesEveryRecordOnDiskOrCounted) {
  const DWORD kKillAfterMs[] = {100, 500, 1000, 2000};
  // Released at once, the release begins with the whole burst to store; after a pause, in
  // the middle of a run of refusals or after it.
  const struct {
    NearlyFull disk;
    DWORD pause_ms;
    int instances;
  } kReleases[] = {{kNearlyFull[0], 0, 1}, {kNearlyFull[2], 1000, 1}, {kNearlyFull[2], 0, 2}};
  SmallDisk disk;
  ASSERT_TRUE(disk.ok()) << "runs on a small disk of its own (tools/small-disk.sh)";
  // Off the small disk: a full disk would refuse the child's log too.
  veltrin_base::ScopedTempDir logs;
  int round = 0;
  for (const auto& released : kReleases) {
    for (const DWORD kill_after : kKillAfterMs) {
      SCOPED_TRACE(testing::Message() << released.disk.name << ", released after "
                                      << released.pause_ms << " ms, " << released.instances
                                      << " instance(s), killed " << kill_after
                                      << " ms into the release");
      const std::wstring tag = std::to_wstring(++round);
      const FilePath work = disk.Sub((L"killed" + tag).c_str());
      const FilePath log = logs.path().Append(L"log" + tag);
      const std::wstring releasing_name = L"Local\\vlt_release_begins_" +
                                          std::to_wstring(::GetCurrentProcessId()) + L"_" + tag;
      veltrin_base::ScopedKernelHandle releasing(
          ::CreateEventW(nullptr, TRUE, FALSE, releasing_name.c_str()));
      ASSERT_TRUE(releasing.is_valid());
      ASSERT_TRUE(disk.LeaveFree(released.disk.free_bytes));
      {
        TestChildProcess child("RecordCacheReleaseChild.DISABLED_ReleasesABurst",
                               {{kWorkVariable, work.value()},
                                {kLogVariable, log.value()},
                                {kReleasingVariable, releasing_name},
                                {kPauseVariable, std::to_wstring(released.pause_ms)},
                                {kInstancesVariable, std::to_wstring(released.instances)}});
        ASSERT_TRUE(child.started());
        HANDLE waits[] = {releasing.get(), child.handle()};
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 120000))
            << "the burst never came to its release";
        ::Sleep(kill_after);
        child.Kill();
      }
      {
        TestChildProcess recover("RecordCacheReleaseChild.DISABLED_ReleasesABurst",
                                 {{kLogVariable, log.value()}});
        DWORD exit_code = 1;
        ASSERT_TRUE(recover.Wait(60000, &exit_code));
        ASSERT_EQ(0u, exit_code);
      }

      const std::vector<std::string> lines =
          DecodeLogLines(log.Append(L"trsk").Append(L"log"));
      const auto counts_release = [](const std::string& line) {
        return line.find(kReleaseLead) != std::string::npos;
      };
      const auto release = std::find_if(lines.begin(), lines.end(), counts_release);
      // Released at once, it has the burst left to count; after a pause it may have
      // nothing left, and then writes no count.
      if (released.pause_ms == 0) {
        EXPECT_NE(lines.end(), release) << "no line counts what the release had left";
      }
      EXPECT_GE(released.instances, std::count_if(lines.begin(), lines.end(), counts_release));
      const std::map<int, int> on_disk = EventsOnDisk(work);
      for (const auto& seq : on_disk)
        EXPECT_EQ(1, seq.second) << "event " << seq.first << " stored twice";
      EXPECT_LE(kKilledBurst, static_cast<int>(on_disk.size()) + RefusedIn(lines) +
                                  CountedIn(lines, kReleaseLead, kReleaseTail));
      if (released.instances == 1) {
        const int unwritten =
            release == lines.end() ? 0 : CountedIn({*release}, kReleaseLead, kReleaseTail);
        const int refused_before = RefusedIn(std::vector<std::string>(lines.begin(), release));
        int stored_before = 0;
        for (const auto& seq : on_disk) stored_before += seq.first < kKilledBurst - unwritten;
        EXPECT_EQ(kKilledBurst - unwritten, stored_before + refused_before);
      }
      ASSERT_TRUE(disk.Release());
      veltrin_base::DeleteFiles(FilesIn(work));
    }
  }
}

}  // namespace
}  // namespace veltrin
