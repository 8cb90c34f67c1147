// The record core's upload chain with a fake sender and a hand-driven clock: delayed
// tasks are held by the test and fired when it says, so the retry and periodic timings
// are read exactly without waiting for them.
#include "monitor_sdk/records/veltrin_core.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/records/record_process_locks.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;

size_t FileCount(const FilePath& dir) {
  size_t count = 0;
  FileEnumerator files(dir, true, FileEnumerator::kFiles);
  for (FilePath path = files.Next(); !path.empty(); path = files.Next()) ++count;
  return count;
}

CoreConfig Config(const FilePath& work_dir) {
  CoreConfig config;
  config.work_dir = work_dir;
  config.pid_text = "4242";
  config.device_id = "dev";
  config.record_url = "https://h/monitor_pc/collect/api/pc_log";
  return config;
}

// Records left on disk in the ready folder, read as a later process would.
size_t ReadyRecords(const FilePath& work_dir) {
  RecordCacheManager cache(7777, Config(work_dir), "", L"1", 1048576, 5242880);
  size_t count = 0;
  for (int i = 0; i < 1000; ++i) {
    std::vector<std::string> records;
    cache.ReadReadyRecords(&records, nullptr);
    if (records.empty()) break;
    count += records.size();
    cache.DeleteUploadedFiles(true);
  }
  return count;
}

class VeltrinCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }

  void Make() {
    core_.reset(new VeltrinCore(7777, Config(dir_.path())));
    core_->SetUploadCallback([this](const std::string& body, const std::string& url) {
      std::lock_guard<std::mutex> hold(mutex_);
      Json::Value root;
      Json::Reader().parse(Gunzip(body), root);
      batches_.push_back(root);
      urls_.push_back(url);
      changed_.notify_all();
    });
    core_->SetDelayedPosterForTesting([this](std::function<void()> task, uint64_t delay) {
      std::lock_guard<std::mutex> hold(mutex_);
      delays_.push_back(delay);
      held_.push_back(std::move(task));
    });
  }
  // Every task posted so far has run.
  void Settle() {
    std::mutex done_mutex;
    std::condition_variable done;
    bool reached = false;
    core_->main_runner()->PostTask([&] {
      std::lock_guard<std::mutex> hold(done_mutex);
      reached = true;
      done.notify_all();
    });
    std::unique_lock<std::mutex> hold(done_mutex);
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(10), [&] { return reached; }));
  }
  bool WaitForBatches(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return batches_.size() >= count; });
  }
  size_t Batches() {
    Settle();
    std::lock_guard<std::mutex> hold(mutex_);
    return batches_.size();
  }
  std::vector<uint64_t> Delays() {
    Settle();
    std::lock_guard<std::mutex> hold(mutex_);
    return delays_;
  }
  void Fire(size_t index) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      task = held_.at(index);
    }
    core_->main_runner()->PostTask(task);
    Settle();
  }
  void Answer(int status) {
    core_->PostUploadResult(status);
    Settle();
  }
  FilePath Ready() const { return dir_.path().Append(L"ready"); }
  FilePath Prepare() const { return dir_.path().Append(L"prepare"); }

  TestTempDir dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json::Value> batches_;
  std::vector<std::string> urls_;
  std::vector<uint64_t> delays_;
  std::vector<std::function<void()>> held_;
  // Last, so that it goes first: its runners, stopped and joined as it goes, may still
  // call the sender and the delayed poster above, which write into these members.
  std::unique_ptr<VeltrinCore> core_;
};

TEST_F(VeltrinCoreTest, BatchIsSentAndAcknowledgedOnlyBy204) {
  core_->PostSaveRecord(0, "{\"id\":1}", false);
  core_->PostSaveRecord(0, "{\"id\":2}", false);
  core_->PostNewUploadCycle();
  ASSERT_TRUE(WaitForBatches(1));
  EXPECT_EQ("https://h/monitor_pc/collect/api/pc_log?aid=7777", urls_[0]);
  EXPECT_EQ(2u, batches_[0]["data"].size());
  EXPECT_EQ("dev", batches_[0]["header"]["device_id"].asString());
  Answer(200);  // a 2xx other than 204 acknowledges nothing
  EXPECT_EQ(1u, FileCount(Ready()));
  Fire(0);
  ASSERT_TRUE(WaitForBatches(2));
  Answer(204);
  EXPECT_EQ(0u, FileCount(Ready()));
  EXPECT_EQ(2u, Batches());
}

TEST_F(VeltrinCoreTest, EveryFailureClassRetriesAfter5Then10SecondsThenStops) {
  for (int status : {500, 404, 201, 0}) {
    SCOPED_TRACE(status);
    core_.reset();
    ReadyRecords(dir_.path());  // what the last round left
    batches_.clear();
    delays_.clear();
    held_.clear();
    Make();
    core_->PostSaveRecord(0, "{\"id\":1}", false);
    core_->PostNewUploadCycle();
    ASSERT_TRUE(WaitForBatches(1));
    Answer(status);
    EXPECT_EQ((std::vector<uint64_t>{5000}), Delays());
    Fire(0);
    ASSERT_TRUE(WaitForBatches(2));
    Answer(status);
    EXPECT_EQ((std::vector<uint64_t>{5000, 10000}), Delays());
    Fire(1);
    ASSERT_TRUE(WaitForBatches(3));
    Answer(status);
    // Periodic upload is off: the chain ends, the batch waits in the ready folder.
    EXPECT_EQ((std::vector<uint64_t>{5000, 10000}), Delays());
    EXPECT_EQ(3u, Batches());
    EXPECT_EQ(1u, FileCount(Ready()));
  }
}

// An application that asks for an upload after every record: while a batch is in flight
// the requests only mark that another batch is wanted; the open file is never closed for
// one record, and the answer sends everything recorded meanwhile as one batch.
TEST_F(VeltrinCoreTest, RequestsWhileInFlightJoinOneBatchAndStaleRetriesDie) {
  core_->PostSaveRecord(0, "{\"id\":1}", false);
  core_->PostNewUploadCycle();
  ASSERT_TRUE(WaitForBatches(1));
  for (int i = 2; i <= 500; ++i) {
    core_->PostSaveRecord(0, "{\"id\":" + std::to_string(i) + "}", false);
    core_->PostNewUploadCycle();
  }
  EXPECT_EQ(1u, Batches());
  EXPECT_EQ(1u, FileCount(Prepare()));
  EXPECT_EQ(1u, FileCount(Ready())) << "only the batch in flight";
  Answer(204);
  ASSERT_TRUE(WaitForBatches(2));
  ASSERT_EQ(499u, batches_[1]["data"].size());
  EXPECT_EQ(2, batches_[1]["data"][0]["id"].asInt());
  Answer(500);
  ASSERT_EQ(1u, Delays().size());
  core_->PostNewUploadCycle();  // a new cycle sends the failed batch again at once
  ASSERT_TRUE(WaitForBatches(3));
  Answer(204);
  Fire(0);  // the retry of the older cycle
  EXPECT_EQ(3u, Batches());
  EXPECT_EQ(0u, FileCount(Ready()));
}

TEST_F(VeltrinCoreTest, PeriodicUploadFollowsTheIntervalAndItsUpdates) {
  // An interval given while periodic upload is off leaves it off.
  core_->PostUpdateConfig("dev2", "user", "https://h2/p", 30, 5242880, {});
  core_->PostSaveRecord(0, "{\"id\":1}", false);
  core_->PostNewUploadCycle();
  ASSERT_TRUE(WaitForBatches(1));
  EXPECT_EQ("https://h2/p?aid=7777", urls_[0]);
  EXPECT_EQ("dev2", batches_[0]["header"]["device_id"].asString());
  Answer(204);
  EXPECT_TRUE(Delays().empty());

  core_->EnableUpload(60);
  EXPECT_EQ((std::vector<uint64_t>{60000}), Delays());
  core_->PostUpdateConfig("dev2", "user", "https://h2/p", 30, 5242880, {});
  Fire(0);  // nothing ready: the next look is one (new) interval away
  EXPECT_EQ((std::vector<uint64_t>{60000, 30000}), Delays());
  core_->PostSaveRecord(0, "{\"id\":2}", false);
  Fire(1);
  ASSERT_TRUE(WaitForBatches(2));
  Answer(500);
  Fire(2);
  Answer(500);
  Fire(3);
  Answer(500);  // the third failure waits one interval
  EXPECT_EQ((std::vector<uint64_t>{60000, 30000, 5000, 10000, 30000}), Delays());
}

TEST_F(VeltrinCoreTest, LoopSaveRotatesItsTypeOnly) {
  core_->PostSaveRecord(0, "{\"id\":0}", false);
  core_->PostSaveRecord(1000, "{\"id\":1}", false);
  core_->PostSaveRecord(1000, "{\"id\":2}", false);
  EXPECT_EQ((std::vector<uint64_t>{1000}), Delays());
  EXPECT_EQ(0u, FileCount(Ready()));
  Fire(0);
  EXPECT_EQ(1u, FileCount(Ready()));
  EXPECT_EQ((std::vector<uint64_t>{1000, 1000}), Delays());
}

// Until the settings give a report interval and a batch limit, a configuration change
// keeps the core's own: the periodic upload asked for and batches of up to 5 MiB. A limit
// below one cache file (missing, zero or negative in the settings) falls back to 5 MiB.
TEST_F(VeltrinCoreTest, UpdateWithoutUsableBatchLimitKeepsIntervalAndSendsFilesTogether) {
  const struct {
    std::optional<int64_t> limit;
    bool logged;
  } cases[] = {
      {std::nullopt, false}, {0, true}, {-(int64_t{1} << 20), true}, {INT64_MIN, true},
      {1048575, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
    TestLogCapture log;
    core_.reset();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      batches_.clear();
      delays_.clear();
      held_.clear();
    }
    Make();
    core_->EnableUpload(60);
    core_->PostUpdateConfig("dev", "", "https://h/p", std::nullopt, c.limit, {});
    for (int i = 1; i <= 2; ++i) {
      core_->PostSaveRecord(0, "{\"id\":" + std::to_string(i) + "}", false);
      core_->PostFlushRecordType(0);
    }
    Settle();
    EXPECT_EQ(2u, FileCount(Ready()));
    Fire(0);
    ASSERT_TRUE(WaitForBatches(1));
    EXPECT_EQ(2u, batches_[0]["data"].size()) << "both files in one batch";
    Answer(204);
    EXPECT_EQ((std::vector<uint64_t>{60000, 60000}), Delays()) << "periodic upload still on";
    EXPECT_EQ(c.logged, log.Contains("is below one cache file, 5242880 taken"));
  }
}

// The teardown stops the runner first, whatever it was doing, then acts on the answer that
// came back (an acknowledged batch is deleted, any other stays) and writes every record
// handed over, on the releasing thread.
TEST_F(VeltrinCoreTest, TeardownWritesEveryRecordAndActsOnTheLastAnswer) {
  const struct {
    int status;
    size_t left;
  } kCases[] = {{204, 3000}, {500, 3001}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    core_.reset();
    ReadyRecords(dir_.path());
    Make();
    core_->PostSaveRecord(0, "{\"id\":0}", false);
    core_->PostNewUploadCycle();
    ASSERT_TRUE(WaitForBatches(1));
    // Holds the runner until the teardown stops it: nothing queued behind runs there.
    std::shared_ptr<veltrin_base::SequencedTaskRunner> runner = core_->main_runner();
    runner->PostTask([runner] {
      while (runner->IsRunning()) ::Sleep(1);
    });
    core_->PostUploadResult(c.status);
    for (int i = 1; i <= 3000; ++i) {
      core_->PostSaveRecord(0, "{\"id\":" + std::to_string(i) + "}", false);
      core_->PostNewUploadCycle();
    }
    core_.reset();
    EXPECT_EQ(c.left, ReadyRecords(dir_.path()));
    EXPECT_EQ(0u, FileCount(Prepare()));
    batches_.clear();
  }
}

// Once the release has begun, a batch starts only when its answer can be expected in the
// time left, by its size and the slowest pace of the batches acknowledged on this run, and
// none before a few were: a batch cut by the release's bound would go out again in the next
// run. What does not start waits on disk, and a line without debug mode says so.
TEST_F(VeltrinCoreTest, ReleaseStartsOnlyABatchThatFitsTheTimeLeft) {
  const auto record = [](size_t bytes) { return "{\"p\":\"" + std::string(bytes - 8, 'p') + "\"}"; };
  const struct {
    const char* name;
    int answers;          // batches of one record of answer_bytes acknowledged before
    size_t answer_bytes;
    int last_answer_ms;   // the last of them answered after this, the others at once
    int records;
    size_t bytes;
    bool sent;
  } kCases[] = {
      {"nothing measured, one small record", 0, 0, 0, 1, 10, false},
      {"one fast answer of 100 KB, 100 KB", 1, 100000, 0, 100, 1000, false},
      {"two answers, one small record", 2, 10, 0, 1, 10, false},
      {"three answers, one small record", 3, 10, 0, 1, 10, true},
      {"three fast answers of 100 KB, 100 KB", 3, 100000, 0, 100, 1000, true},
      {"three small answers, the last in 300 ms, 100 KB", 3, 10, 300, 100, 1000, false},
      {"three answers, the last in 1.5 s, one small record", 3, 10, 1500, 1, 10, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestLogCapture log;
    core_.reset();
    ReadyRecords(dir_.path());
    batches_.clear();
    Make();
    size_t sent = 0;
    for (int i = 0; i < c.answers; ++i) {
      core_->PostSaveRecord(0, record(c.answer_bytes), false);
      core_->PostNewUploadCycle();
      ASSERT_TRUE(WaitForBatches(++sent));
      if (i == c.answers - 1) ::Sleep(c.last_answer_ms);
      Answer(204);
    }
    for (int i = 0; i < c.records; ++i) core_->PostSaveRecord(0, record(c.bytes), false);
    core_->BeginRelease(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    core_->PostNewUploadCycle();
    if (c.sent) {
      ASSERT_TRUE(WaitForBatches(++sent));
      Answer(204);
    }
    EXPECT_EQ(sent, Batches());
    EXPECT_EQ(c.sent ? 0 : 1, log.Count("[Veltrin] Release leaves a batch of " +
                                        std::to_string(c.records * c.bytes) +
                                        " bytes for the next run"));
    core_.reset();
    EXPECT_EQ(c.sent ? 0u : static_cast<size_t>(c.records), ReadyRecords(dir_.path()));
  }
}

// A release that begins while a batch is read holds for that batch too: 100 KB, with no
// pace measured yet, cannot be answered within 2 s and stays on disk.
TEST_F(VeltrinCoreTest, AReleaseBegunDuringTheReadOfABatchHoldsItBack) {
  TestLogCapture log;
  const std::string record = "{\"p\":\"" + std::string(992, 'p') + "\"}";
  for (int i = 0; i < 100; ++i) core_->PostSaveRecord(0, record, false);
  core_->SetBatchReadHookForTesting(
      [this] { core_->BeginRelease(std::chrono::steady_clock::now() + std::chrono::seconds(2)); });
  core_->PostNewUploadCycle();
  EXPECT_EQ(0u, Batches());
  EXPECT_EQ(1, log.Count("[Veltrin] Release leaves a batch of 100000 bytes for the next run"));
  core_.reset();
  EXPECT_EQ(100u, ReadyRecords(dir_.path()));
}

// A store that waits for the process lock (another instance of the process type and pid
// text holds it for up to half a second) holds up no release: the count is written while
// the store waits. A record handed over after the count, through another handle of the
// instance, is counted as it comes.
TEST_F(VeltrinCoreTest, TheReleaseCountsWhileAStoreWaitsAndCountsWhatComesAfter) {
  // The process lock as another instance holds it: the store waits until the test lets it.
  class HeldLock : public RecordProcessLocks {
   public:
    HeldLock() : entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                 free(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void LockCurrentProcess() override {
      ::SetEvent(entered.get());
      ::WaitForSingleObject(free.get(), 60000);
    }
    bool CollectDeadProcessCaches(std::vector<int64_t>* live_pids) override {
      live_pids->assign(1, ::GetCurrentProcessId());
      return true;
    }
    veltrin_base::ScopedKernelHandle entered;
    veltrin_base::ScopedKernelHandle free;
  } lock;
  TestLogCapture log;
  core_->cache()->SetRecordService(&lock);
  for (int i = 0; i < 100; ++i) core_->PostSaveRecord(0, "{\"id\":" + std::to_string(i) + "}", false);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(lock.entered.get(), 10000));

  std::thread release(
      [this] { core_->BeginRelease(std::chrono::steady_clock::now() + std::chrono::seconds(2)); });
  EXPECT_TRUE(WaitUntil([&] { return log.Contains("[Veltrin] Release with 100 records not yet written"); }, 10));
  core_->PostSaveRecord(0, "{\"id\":100}", false);
  EXPECT_EQ(1, log.Count("[Veltrin] Release with one record not yet written"));
  ::SetEvent(lock.free.get());
  release.join();
  core_.reset();
  EXPECT_EQ(101u, ReadyRecords(dir_.path()));
}

}  // namespace
}  // namespace veltrin
