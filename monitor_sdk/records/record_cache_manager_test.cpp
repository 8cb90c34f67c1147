#include "monitor_sdk/records/record_cache_manager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/env/cache_process_locks.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;
using veltrin_base::ScopedFileHandle;

constexpr int64_t kAid = 7777;
constexpr int64_t kNow = 1765000000;

std::vector<FilePath> FilesIn(const FilePath& dir) {
  std::vector<FilePath> files;
  FileEnumerator enumerator(dir, true, FileEnumerator::kFiles);
  for (FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    files.push_back(path);
  std::sort(files.begin(), files.end());
  return files;
}

// A writer killed between creating a file and its first record leaves a file without
// records, which stays in the ready folder until a batch with records takes it along.
bool AnyRecordIn(const FilePath& dir) {
  for (const FilePath& path : FilesIn(dir)) {
    RecordFile file(path);
    if (!file.Open()) return true;  // still held, or damaged: it may hold records
    while (file.HasNext()) {
      if (!file.ReadRecord().empty()) return true;
    }
  }
  return false;
}

std::wstring Name(int type, int64_t time, int counter, const std::wstring& pid) {
  return std::to_wstring(type) + L"_" + std::to_wstring(time) + L"_" +
         std::to_wstring(counter) + L"_" + pid + L"_0";
}

// Lock files as the record service keeps them: held open without sharing while the
// process lives; the system closes them when it dies.
class LockFileLocks : public RecordProcessLocks {
 public:
  explicit LockFileLocks(const FilePath& work_dir)
      : dir_(work_dir.Append(L"lock").Append(std::to_wstring(kAid))) {}

  void LockCurrentProcess() override {
    ++lock_calls;
    if (own_.is_valid()) return;
    veltrin_base::CreateDirectory(dir_);
    own_.reset(::CreateFileW(OwnPath().value().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  bool CollectDeadProcessCaches(std::vector<int64_t>* live) override {
    LockCurrentProcess();
    live->assign(1, ::GetCurrentProcessId());
    for (const std::wstring& name : veltrin_base::ListDirectoryNames(dir_, 0)) {
      const FilePath path = dir_.Append(name);
      if (path == OwnPath()) continue;
      ScopedFileHandle probe(::CreateFileW(path.value().c_str(), GENERIC_READ | GENERIC_WRITE,
                                           0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (probe.is_valid()) {  // its owner has ended
        probe.reset();
        ::DeleteFileW(path.value().c_str());
        continue;
      }
      live->push_back(std::wcstoll(name.substr(name.rfind(L'_') + 1).c_str(), nullptr, 10));
    }
    return true;
  }

  FilePath OwnPath() const {
    return dir_.Append(L"test_" + std::to_wstring(::GetCurrentProcessId()));
  }

  int lock_calls = 0;

 private:
  FilePath dir_;
  ScopedFileHandle own_;
};

class RecordCacheManagerTest : public ::testing::Test {
 protected:
  RecordCacheManagerTest() {
    config_.work_dir = dir_.path();
    config_.app_version = "1.0";
    config_.os_version = "os";
    config_.channel = "web";
  }

  std::unique_ptr<RecordCacheManager> Make(uint64_t file_size = 1048576,
                                           uint64_t report_size = 5242880,
                                           const std::wstring& pid = L"4242") {
    auto manager =
        std::make_unique<RecordCacheManager>(kAid, config_, "url", pid, file_size, report_size);
    manager->SetClockForTesting([this] { return now_; });
    return manager;
  }
  FilePath Prepare() const { return dir_.path().Append(L"prepare").Append(L"7777"); }
  FilePath Ready() const { return dir_.path().Append(L"ready").Append(L"7777"); }

  // Every batch until the ready folder is empty, each acknowledged; at most max_batches,
  // since a live writer may fill the folder as fast as it is read.
  std::vector<std::vector<std::string>> DrainBatches(RecordCacheManager* manager,
                                                     std::vector<RecordBatchHeader>* headers,
                                                     int max_batches = 1000) {
    std::vector<std::vector<std::string>> batches;
    for (int i = 0; i < max_batches; ++i) {
      std::vector<std::string> records;
      RecordBatchHeader header;
      manager->ReadReadyRecords(&records, &header);
      if (records.empty()) return batches;
      batches.push_back(records);
      if (headers) headers->push_back(header);
      manager->DeleteUploadedFiles(true);
    }
    return batches;
  }

  // The cache of a process of pid whose record service tells liveness through locks.
  std::unique_ptr<RecordCacheManager> Process(const std::wstring& pid, RecordProcessLocks* locks) {
    auto manager = Make(1048576, 5242880, pid);
    manager->SetRecordService(locks);
    return manager;
  }

  // A process of pid, with a record service, that has taken its one record {"a":1} for a
  // batch.
  std::unique_ptr<RecordCacheManager> TakingOneRecord(const std::wstring& pid,
                                                      RecordProcessLocks* locks) {
    auto manager = Process(pid, locks);
    manager->SaveRecord(1, "{\"a\":1}");
    manager->MoveAllToReady();
    std::vector<std::string> records;
    manager->ReadReadyRecords(&records, nullptr);
    EXPECT_EQ(records, std::vector<std::string>{"{\"a\":1}"});
    return manager;
  }

  // The bytes of a writer's file as its killing leaves them: two records, {"dead":1} and
  // {"dead":2}, then zeros up to the file's size.
  std::string KilledWritersFile() {
    const FilePath source = dir_.path().Append(L"source");
    RecordFile file(source);
    EXPECT_TRUE(file.Create(1024, ""));
    file.Append("{\"dead\":1}", 10);
    file.Append("{\"dead\":2}", 10);
    file.Close();
    std::string bytes = veltrin_base::ReadFileToString(source);
    bytes.resize(1024, '\0');
    veltrin_base::DeleteFile(source);
    return bytes;
  }

  // The files taken for batches below a claims folder; each taker's lock file is not one.
  static std::vector<FilePath> Taken(const FilePath& claims_dir) {
    std::vector<FilePath> taken;
    for (const FilePath& path : FilesIn(claims_dir)) {
      if (path.FinalExtension() != L".lock") taken.push_back(path);
    }
    return taken;
  }

  TestLogCapture log_;
  TestTempDir dir_;
  CoreConfig config_;
  int64_t now_ = kNow;
};

TEST_F(RecordCacheManagerTest, EachTypeHasItsOwnPrepareFileUntilMovedToReady) {
  auto manager = Make();
  manager->SaveRecord(1000, "{\"a\":1}");
  manager->SaveRecord(0, "{\"b\":1}");
  manager->SaveRecord(1000, "{\"a\":2}");
  const std::vector<FilePath> prepared = FilesIn(Prepare());
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(prepared[0].DirName(), Prepare().Append(L"0"));
  EXPECT_EQ(prepared[1].DirName(), Prepare().Append(L"1000"));
  RecordFileName name;
  ASSERT_TRUE(ParseRecordFileName(prepared[1].BaseName().value(), &name));
  EXPECT_EQ(name.type, 1000);
  EXPECT_EQ(name.time, kNow);
  EXPECT_EQ(name.pid, 4242);
  EXPECT_EQ(prepared[1].BaseName().value(),
            Name(1000, kNow, name.counter, L"4242"));

  manager->CloseTypeFile(1000);
  EXPECT_EQ(FilesIn(Ready()), std::vector<FilePath>{Ready().Append(L"1000").Append(
                                  prepared[1].BaseName())});
  manager.reset();  // the destructor moves the rest
  EXPECT_TRUE(FilesIn(Prepare()).empty());
  EXPECT_EQ(FilesIn(Ready()).size(), 2u);
}

TEST_F(RecordCacheManagerTest, FullFileRotatesAndTheRecordStartsTheNextFile) {
  auto manager = Make(300);
  const std::string record = "{\"r\":\"" + std::string(40, 'x') + "\"}";
  for (int i = 0; i < 3; ++i) manager->SaveRecord(1, record);
  EXPECT_TRUE(FilesIn(Ready()).empty());
  manager->SaveRecord(1, record);  // does not fit after the header and three records
  EXPECT_EQ(FilesIn(Ready()).size(), 1u);
  // Cut, a record would no longer be JSON: one that a new file cannot hold whole is
  // refused, one that fills a new file is stored whole.
  const std::string big(manager->record_room() + 1, 'b');
  manager->SaveRecord(1, big);
  EXPECT_TRUE(TestLogCapture::Contains("[Veltrin] Drop one record of type 1: " +
                                       std::to_string(big.size()) +
                                       " bytes do not fit in a cache file"));
  const std::string whole(manager->record_room(), 'w');
  manager->SaveRecord(1, whole);
  manager->MoveAllToReady();
  std::vector<RecordBatchHeader> headers;
  const auto batches = DrainBatches(manager.get(), &headers);
  std::vector<std::string> all;
  for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(std::count(all.begin(), all.end(), record), 4);
  EXPECT_EQ(std::count(all.begin(), all.end(), whole), 1);
  EXPECT_EQ(FilesIn(Ready()).size(), 0u);
  EXPECT_EQ(headers[0].app_version, "1.0");
  EXPECT_EQ(headers[0].channel, "web");
}

TEST_F(RecordCacheManagerTest, ContextChangeStartsANewFileAndBatchesNeverMixHeaders) {
  auto manager = Make();
  manager->SaveRecord(1, "{\"old\":1}");
  manager->SaveRecord(1, "{\"old\":2}");
  manager->UpdateRecordContext({{"k", "v"}});
  manager->SaveRecord(1, "{\"new\":1}");
  manager->MoveAllToReady();
  ASSERT_EQ(FilesIn(Ready()).size(), 2u);
  std::vector<RecordBatchHeader> headers;
  const auto batches = DrainBatches(manager.get(), &headers);
  ASSERT_EQ(batches.size(), 2u);
  const size_t fresh = batches[0].size() == 1 ? 0 : 1;
  EXPECT_EQ(batches[fresh], (std::vector<std::string>{"{\"new\":1}"}));
  EXPECT_EQ(batches[1 - fresh], (std::vector<std::string>{"{\"old\":1}", "{\"old\":2}"}));
  EXPECT_EQ(headers[fresh].context, "{\"k\":\"v\"}");
}

TEST_F(RecordCacheManagerTest, BatchesTakeWholeFilesUpToTheLimit) {
  auto manager = Make(4 * 1048576);
  const std::string record(100000, 'r');
  for (int file = 0; file < 2; ++file) {
    for (int i = 0; i < 30; ++i) manager->SaveRecord(1, record);  // about 3 MB
    manager->CloseTypeFile(1);
  }
  EXPECT_EQ(DrainBatches(manager.get(), nullptr).size(), 2u);  // 5 MiB: one file each

  for (int file = 0; file < 2; ++file) {
    for (int i = 0; i < 30; ++i) manager->SaveRecord(1, record);
    manager->CloseTypeFile(1);
  }
  manager->SetMaxReportSize(1048576);  // a first file larger than the limit still goes whole
  const auto batches = DrainBatches(manager.get(), nullptr);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 30u);

  manager->SetMaxReportSize(7 * 1048576);  // both fit
  for (int file = 0; file < 2; ++file) {
    for (int i = 0; i < 30; ++i) manager->SaveRecord(1, record);
    manager->CloseTypeFile(1);
  }
  EXPECT_EQ(DrainBatches(manager.get(), nullptr).size(), 1u);
}

TEST_F(RecordCacheManagerTest, FailedBatchStaysAndUndeletableFilesAreNeverSentTwice) {
  auto manager = Make();
  manager->SaveRecord(1, "{\"a\":1}");
  manager->MoveAllToReady();
  std::vector<std::string> records;
  manager->ReadReadyRecords(&records, nullptr);
  ASSERT_EQ(records.size(), 1u);
  manager->DeleteUploadedFiles(false);
  manager->ReadReadyRecords(&records, nullptr);
  ASSERT_EQ(records.size(), 1u);  // still there after a failed answer

  const FilePath path = FilesIn(Ready())[0];
  ScopedFileHandle holder(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.is_valid());
  manager->DeleteUploadedFiles(true);
  EXPECT_TRUE(log_.Contains("Failed to delete uploaded file"));
  holder.reset();
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty());
}

// A handle without access rights keeps a deleted file listed, and Wine opens it again.
TEST_F(RecordCacheManagerTest, FileStillListedAfterItsDeletionIsNotSentAgain) {
  auto manager = Make();
  manager->SaveRecord(1, "{\"a\":1}");
  manager->MoveAllToReady();
  const FilePath path = FilesIn(Ready())[0];
  ScopedFileHandle holder(::CreateFileW(path.value().c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.is_valid());
  std::vector<std::string> records;
  manager->ReadReadyRecords(&records, nullptr);
  ASSERT_EQ(records.size(), 1u);
  manager->DeleteUploadedFiles(true);
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty());
  holder.reset();
  manager->SaveRecord(1, "{\"b\":1}");
  manager->MoveAllToReady();
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records, std::vector<std::string>{"{\"b\":1}"});
}

TEST_F(RecordCacheManagerTest, OldFilesGoOnlyAfterAnHourOfFailures) {
  auto manager = Make();
  veltrin_base::CreateDirectory(Ready().Append(L"1"));
  const FilePath three_days = Ready().Append(L"1").Append(Name(1, kNow - 3 * 86400, 0, L"1"));
  const FilePath thirty_hours = Ready().Append(L"1").Append(Name(1, kNow - 30 * 3600, 1, L"1"));
  const FilePath recent = Ready().Append(L"1").Append(Name(1, kNow - 3600, 2, L"1"));
  const FilePath future = Ready().Append(L"1").Append(Name(1, kNow + 86400, 3, L"1"));
  const FilePath other = Ready().Append(L"1").Append(L"notes.txt");
  for (const FilePath& path : {three_days, thirty_hours, recent, future, other})
    ASSERT_TRUE(WriteTestFile(path, "x"));

  const auto present = [](const FilePath& path) { return veltrin_base::PathExists(path); };
  now_ = kNow;
  manager->DeleteUploadedFiles(false);
  now_ = kNow + 3000;
  manager->DeleteUploadedFiles(false);
  EXPECT_TRUE(present(three_days));
  now_ = kNow + 3700;  // past the hour: files older than two days go
  manager->DeleteUploadedFiles(false);
  EXPECT_FALSE(present(three_days));
  EXPECT_TRUE(present(thirty_hours));
  EXPECT_FALSE(present(future));
  EXPECT_TRUE(present(other));
  EXPECT_TRUE(log_.Contains("Invalid old file  = notes.txt"));

  now_ = kNow + 4000;  // a new run of failures; the next cleanup takes one day
  manager->DeleteUploadedFiles(false);
  now_ = kNow + 4000 + 3601;
  manager->DeleteUploadedFiles(false);
  EXPECT_FALSE(present(thirty_hours));
  EXPECT_TRUE(present(recent));
}

TEST_F(RecordCacheManagerTest, UnreadableReadyFilesAreDeletedOnlyWhenEmptyOrOversized) {
  auto manager = Make(4096);
  const FilePath dir = Ready().Append(L"1");
  veltrin_base::CreateDirectory(dir);
  const FilePath empty = dir.Append(Name(1, kNow, 0, L"1"));
  const FilePath oversized = dir.Append(Name(1, kNow, 1, L"1"));
  const FilePath plausible = dir.Append(Name(1, kNow, 2, L"1"));
  const FilePath other = dir.Append(L"other_name");
  ASSERT_TRUE(WriteTestFile(empty, ""));
  ASSERT_TRUE(WriteTestFile(oversized, std::string(5000, 'x')));
  ASSERT_TRUE(WriteTestFile(plausible, std::string(100, 'x')));
  ASSERT_TRUE(WriteTestFile(other, ""));
  std::vector<std::string> records;
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(FilesIn(Ready()), (std::vector<FilePath>{plausible, other}));
}

TEST_F(RecordCacheManagerTest, FilesOfEndedProcessesAreAdopted) {
  LockFileLocks locks(dir_.path());
  auto manager = Make(1048576, 5242880, std::to_wstring(::GetCurrentProcessId()));
  manager->SetRecordService(&locks);
  manager->SaveRecord(1, "{\"own\":1}");
  EXPECT_GE(locks.lock_calls, 1);

  // A live process (its lock file held) and an ended one (its lock file left behind).
  const FilePath lock_dir = dir_.path().Append(L"lock").Append(L"7777");
  ScopedFileHandle live_lock(::CreateFileW(lock_dir.Append(L"test_555").value().c_str(),
                                           GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(live_lock.is_valid());
  ASSERT_TRUE(WriteTestFile(lock_dir.Append(L"test_999"), ""));
  const FilePath dir = Prepare().Append(L"1");
  const std::string died = KilledWritersFile();
  ASSERT_TRUE(WriteTestFile(dir.Append(Name(1, kNow, 0, L"999")), died));
  ASSERT_TRUE(WriteTestFile(dir.Append(Name(1, kNow, 1, L"555")), died));
  const FilePath never_set_up = dir.Append(Name(1, kNow, 2, L"999"));
  ASSERT_TRUE(WriteTestFile(never_set_up, std::string(1024, '\0')));

  std::vector<std::string> records;
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records, (std::vector<std::string>{"{\"dead\":1}", "{\"dead\":2}"}));
  EXPECT_FALSE(veltrin_base::PathExists(never_set_up));
  EXPECT_FALSE(veltrin_base::PathExists(lock_dir.Append(L"test_999")));
  EXPECT_TRUE(veltrin_base::PathExists(dir.Append(Name(1, kNow, 1, L"555"))));
  EXPECT_EQ(FilesIn(Prepare()).size(), 2u);  // the live one and this process's own
}

// A ready folder over the cap after a long offline spell: the oldest files go first, each
// with a log line, before the batch is read.
TEST_F(RecordCacheManagerTest, ReadyFolderIsHeldToItsCapOldestFirst) {
  auto manager = Make();
  const FilePath dir = Ready().Append(L"1");
  ASSERT_TRUE(veltrin_base::CreateDirectory(dir));
  // 51 files of 1 MiB that do not open as record files (their size is plausible, so they
  // would otherwise stay), and the newest, a real one.
  const int64_t kFiles = RecordCacheManager::kMaxReadyBytes / 1048576 + 1;
  const std::string filler(1048576, 'x');
  for (int64_t i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(WriteTestFile(dir.Append(Name(1, kNow - 1000 + i, 0, L"7")), filler));
  }
  manager->SaveRecord(1, "{\"newest\":1}");
  manager->MoveAllToReady();

  std::vector<std::string> records;
  manager->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records, std::vector<std::string>{"{\"newest\":1}"});
  for (int64_t i = 0; i < 2; ++i) {
    const FilePath oldest = dir.Append(Name(1, kNow - 1000 + i, 0, L"7"));
    EXPECT_FALSE(veltrin_base::PathExists(oldest));
    EXPECT_TRUE(log_.Contains("dropped the oldest, " + oldest.AsUTF8() + " (1048576 bytes)"));
  }
  EXPECT_TRUE(veltrin_base::PathExists(dir.Append(Name(1, kNow - 1000 + 2, 0, L"7"))));
  int64_t total = 0;
  for (const FilePath& path : FilesIn(Ready())) total += veltrin_base::FileSizeOf(path);
  EXPECT_LE(total, RecordCacheManager::kMaxReadyBytes);
}

// Processes of the aid whose lock files are held, as the record service reports them.
class FixedLocks : public RecordProcessLocks {
 public:
  explicit FixedLocks(std::vector<int64_t> live) : live(std::move(live)) {}
  void LockCurrentProcess() override {}
  bool CollectDeadProcessCaches(std::vector<int64_t>* live_pids) override {
    *live_pids = live;
    return true;
  }
  std::vector<int64_t> live;
};

// Two processes of one aid read batches from one ready folder: a file that one of them
// sends is out of the other's reach until its answer, and gone after a 204.
TEST_F(RecordCacheManagerTest, TwoProcessesOfOneAidNeverSendOneFileTwice) {
  FixedLocks locks({1, 2});
  auto first = Make(1048576, 5242880, L"1");
  auto second = Make(1048576, 5242880, L"2");
  first->SetRecordService(&locks);
  second->SetRecordService(&locks);
  first->SaveRecord(1, "{\"a\":1}");
  first->SaveRecord(1, "{\"a\":2}");
  first->MoveAllToReady();

  std::vector<std::string> records;
  first->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records.size(), 2u);
  second->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty()) << "the batch in flight was read twice";
  // A failed answer gives the files back to the ready folder, for either process.
  first->DeleteUploadedFiles(false);
  EXPECT_EQ(FilesIn(Ready()).size(), 1u);
  second->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records.size(), 2u);
  first->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty());
  second->DeleteUploadedFiles(true);
  for (RecordCacheManager* manager : {first.get(), second.get()}) {
    manager->ReadReadyRecords(&records, nullptr);
    EXPECT_TRUE(records.empty());
  }
  EXPECT_TRUE(FilesIn(Ready()).empty());
  EXPECT_TRUE(Taken(first->claims_dir()).empty());
}

// A batch answered 204 whose file could not be deleted is marked beside it; the next
// process deletes it instead of sending it again.
TEST_F(RecordCacheManagerTest, BatchWhoseDeleteFailedIsNotSentByTheNextProcess) {
  FixedLocks first_locks({1});
  auto first = TakingOneRecord(L"1", &first_locks);
  const std::vector<FilePath> taken = Taken(first->claims_dir());
  ASSERT_EQ(taken.size(), 1u);
  ScopedFileHandle holder(::CreateFileW(taken[0].value().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.is_valid());
  first->DeleteUploadedFiles(true);
  EXPECT_TRUE(log_.Contains("Failed to delete uploaded file"));
  EXPECT_TRUE(veltrin_base::PathExists(FilePath(taken[0].value() + L".sent")));
  holder.reset();
  first.reset();  // the process ends

  FixedLocks next_locks({2});
  auto next = Process(L"2", &next_locks);
  std::vector<std::string> records;
  next->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty()) << "sent again";
  EXPECT_TRUE(Taken(next->claims_dir()).empty());
  EXPECT_TRUE(log_.Contains("Deleted sent file"));
}

// Whether a process has ended is told by its locks, not its pid: while it lives (here with
// a pid that reads as ended, as for another live process of the same pid text) its batch
// in flight and the file it appends to stay its own; killed, with its answer lost, its
// batch is given back to the ready folder and sent by the next process.
TEST_F(RecordCacheManagerTest, BatchOfAProcessIsTakenAlongOnlyOnceItsLockIsFree) {
  FixedLocks ended_locks({1});
  auto ended = TakingOneRecord(L"1", &ended_locks);
  ended->SaveRecord(1, "{\"open\":1}");
  const std::vector<FilePath> writing = FilesIn(Prepare());
  ASSERT_EQ(writing.size(), 1u);

  FixedLocks next_locks({2});
  auto next = Process(L"2", &next_locks);
  std::vector<std::string> records;
  next->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty()) << "taken from a live process";
  EXPECT_EQ(FilesIn(Prepare()), writing);

  ended->DropClaimLockForTesting();
  next->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records, std::vector<std::string>{"{\"a\":1}"});
  next->DeleteUploadedFiles(true);
  ended.reset();
  next->ReadReadyRecords(&records, nullptr);
  EXPECT_EQ(records, std::vector<std::string>{"{\"open\":1}"});
  next->DeleteUploadedFiles(true);
}

// Windows gives an ended process's id to a new one: what an ended process of this
// process's pid left (a file it wrote, a batch it had taken) is taken along and sent, while
// another cache of this process, which has the same pid, keeps its batch and its file.
TEST_F(RecordCacheManagerTest, AnEndedProcessOfTheSamePidLeavesNothingStuck) {
  FixedLocks locks({1});
  auto sibling = TakingOneRecord(L"1", &locks);
  sibling->SaveRecord(1, "{\"open\":1}");
  const std::vector<FilePath> sibling_taken = Taken(sibling->claims_dir());
  const std::vector<FilePath> sibling_writing = FilesIn(Prepare());
  ASSERT_EQ(sibling_taken.size(), 1u);
  ASSERT_EQ(sibling_writing.size(), 1u);
  const std::string died = KilledWritersFile();
  ASSERT_TRUE(WriteTestFile(Prepare().Append(L"1").Append(Name(1, kNow, 999999, L"1")), died));
  const FilePath taken = dir_.path().Append(L"sending").Append(L"7777").Append(L"1_999999").Append(L"1");
  ASSERT_TRUE(veltrin_base::CreateDirectory(taken));
  ASSERT_TRUE(WriteTestFile(taken.Append(Name(1, kNow, 999998, L"1")), died));

  auto next = Process(L"1", &locks);
  std::vector<std::string> records;
  next->ReadReadyRecords(&records, nullptr);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"{\"dead\":1}", "{\"dead\":1}", "{\"dead\":2}",
                                               "{\"dead\":2}"}));
  next->DeleteUploadedFiles(true);
  EXPECT_EQ(Taken(sibling->claims_dir()), sibling_taken);
  EXPECT_EQ(FilesIn(Prepare()), sibling_writing);
  next->ReadReadyRecords(&records, nullptr);
  EXPECT_TRUE(records.empty());
  sibling->DeleteUploadedFiles(true);
}

// With the global environment gone the lock folder is not known, and a folder that cannot
// be listed tells as little: no process can be told ended, so another's batch in flight
// stays taken and a live writer's file stays put.
TEST_F(RecordCacheManagerTest, LivenessThatCannotBeToldReturnsNothingAndMovesNothing) {
  FixedLocks sender_locks({1});
  auto sender = TakingOneRecord(L"1", &sender_locks);
  FixedLocks writer_locks({2});
  auto writer = Process(L"2", &writer_locks);
  writer->SaveRecord(1, "{\"b\":1}");
  const std::vector<FilePath> writing = FilesIn(Prepare());
  ASSERT_EQ(writing.size(), 1u);

  const FilePath lock_dir = dir_.path().Append(L"lock").Append(L"7777");
  CacheProcessLocks no_folder([] { return FilePath(); }, "test", 3);
  CacheProcessLocks unlistable([lock_dir] { return lock_dir; }, "test", 3);
  unlistable.SetListingForTesting(
      [](const FilePath&, std::vector<std::wstring>* names) {
        names->clear();
        return false;
      });
  const struct {
    const char* name;
    CacheProcessLocks* locks;
  } cases[] = {{"folder not known", &no_folder}, {"listing fails", &unlistable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    auto next = Process(L"3", c.locks);
    std::vector<std::string> records;
    next->ReadReadyRecords(&records, nullptr);
    EXPECT_TRUE(records.empty()) << "taken from a process that may be alive";
    EXPECT_EQ(FilesIn(Prepare()), writing);
    EXPECT_EQ(Taken(sender->claims_dir()).size(), 1u);
    EXPECT_TRUE(FilesIn(Ready()).empty());
    EXPECT_TRUE(log_.Contains("Cannot tell which processes are live; no batch is returned and no cache file moved"));
  }
  sender->DeleteUploadedFiles(true);
}

// The writer of the cross-process test: appends until its parent kills it, and after each
// append publishes the number of the record in shared memory.
constexpr wchar_t kChildDirVariable[] = L"VLT_RECORD_CHILD_DIR";
constexpr wchar_t kChildProgressVariable[] = L"VLT_RECORD_CHILD_PROGRESS";

TEST(RecordCacheChild, DISABLED_AppendsUntilKilled) {
  wchar_t dir[MAX_PATH] = {};
  wchar_t progress_name[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(kChildDirVariable, dir, MAX_PATH), 0u);
  ASSERT_GT(::GetEnvironmentVariableW(kChildProgressVariable, progress_name, MAX_PATH), 0u);
  veltrin_base::ScopedKernelHandle mapping(
      ::OpenFileMappingW(FILE_MAP_WRITE, FALSE, progress_name));
  ASSERT_TRUE(mapping.is_valid());
  auto* progress = static_cast<volatile LONG64*>(
      ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
  ASSERT_TRUE(progress);

  CoreConfig config;
  config.work_dir = FilePath(dir);
  config.app_version = "1.0";
  LockFileLocks locks(config.work_dir);
  // Small files, so that the kill may land in any step: append, rotation, move, creation.
  RecordCacheManager manager(kAid, config, "url", std::to_wstring(::GetCurrentProcessId()),
                             2048, 5242880);
  manager.SetRecordService(&locks);
  // Ends by itself should its parent fail before the kill.
  const DWORD start = ::GetTickCount();
  for (LONG64 n = 0; ::GetTickCount() - start < 120000; ++n) {
    manager.SaveRecord(1 + static_cast<int32_t>(n % 2),
                       "{\"n\":" + std::to_string(n) + ",\"pad\":\"" +
                           std::string(n % 50, 'p') + "\"}");
    ::InterlockedExchange64(progress, n);
  }
}

TEST_F(RecordCacheManagerTest, RecordsOfAKilledWriterAreReadBackExactlyOnce) {
  const std::wstring progress_name =
      L"Local\\vlt_record_progress_" + std::to_wstring(::GetCurrentProcessId());
  veltrin_base::ScopedKernelHandle mapping(::CreateFileMappingW(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), progress_name.c_str()));
  ASSERT_TRUE(mapping.is_valid());
  auto* progress = static_cast<volatile LONG64*>(
      ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
  ASSERT_TRUE(progress);

  LockFileLocks locks(dir_.path());
  const LONG64 targets[] = {150, 1700, 4100};
  for (LONG64 target : targets) {
    SCOPED_TRACE(target);
    ::InterlockedExchange64(progress, -1);
    // Killed at the end of the round should an assertion fail first.
    TestChildProcess child("RecordCacheChild.DISABLED_AppendsUntilKilled",
                           {{kChildDirVariable, dir_.path().value()},
                            {kChildProgressVariable, progress_name}});
    ASSERT_TRUE(child.started());

    std::map<long, int> seen;
    const auto collect = [&seen](const std::vector<std::vector<std::string>>& batches) {
      for (const auto& batch : batches) {
        for (const std::string& record : batch) {
          long n = -1;
          if (std::sscanf(record.c_str(), "{\"n\":%ld,", &n) == 1) {
            ++seen[n];
          } else {
            ++seen[-1];
          }
        }
      }
    };
    auto manager = Make(1048576, 5242880, std::to_wstring(::GetCurrentProcessId()));
    manager->SetRecordService(&locks);
    const DWORD start = ::GetTickCount();
    // Batches read while the writer lives take only its closed files; one batch a turn,
    // so that the kill lands near the target however the two processes are scheduled.
    while (*progress < target && ::GetTickCount() - start < 60000) {
      collect(DrainBatches(manager.get(), nullptr, 1));
      ::Sleep(5);
    }
    ASSERT_GE(*progress, target) << "the writer did not get going";
    child.Kill();
    DWORD exit_code = 0;
    ASSERT_TRUE(child.Wait(0, &exit_code));
    const LONG64 last = *progress;
    // The system may release the dead writer's files a moment after it has ended.
    const DWORD killed = ::GetTickCount();
    do {
      const auto batches = DrainBatches(manager.get(), nullptr);
      collect(batches);
      if (batches.empty() && FilesIn(Prepare()).empty() && !AnyRecordIn(Ready())) break;
      ::Sleep(50);
    } while (::GetTickCount() - killed < 10000);

    EXPECT_EQ(seen.count(-1), 0u) << "a record that is not one of the writer's";
    for (long n = 0; n <= last; ++n) {
      ASSERT_EQ(seen[n], 1) << "record " << n << " of " << last;
    }
    // The record being appended at the kill may be there as well, once.
    for (const auto& entry : seen) {
      if (entry.first > last) {
        EXPECT_EQ(entry.first, last + 1);
        EXPECT_EQ(entry.second, 1);
      }
    }
    manager.reset();
    EXPECT_TRUE(FilesIn(Prepare()).empty());
    EXPECT_FALSE(AnyRecordIn(Ready()));
  }
}

}  // namespace
}  // namespace veltrin
