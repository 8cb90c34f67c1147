#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor_sdk/base/sequenced_task_runner.h"
#include "monitor_sdk/records/core_config.h"
#include "monitor_sdk/records/record_cache_manager.h"
#include "monitor_sdk/records/upload_pace.h"

namespace veltrin {

// The engine behind the records of one aid: appends them to the on-disk cache on its main
// runner, decides when cached records go out, builds each batch's body, hands it to the
// upload callback on a second runner and reacts to the answer the owner posts back.
class VeltrinCore {
 public:
  using UploadCallback = std::function<void(const std::string& body, const std::string& url)>;
  // Posts a task to the main runner after delay_ms; the retry and periodic timings go
  // through it.
  using DelayedPoster = std::function<void(std::function<void()> task, uint64_t delay_ms)>;
  // Writes a record's body when the record is saved, so that the caller's thread only
  // hands the record's parts over.
  using BodyWriter = std::function<std::string()>;

  VeltrinCore(int64_t aid, const CoreConfig& config);
  VeltrinCore(const VeltrinCore&) = delete;
  VeltrinCore& operator=(const VeltrinCore&) = delete;
  // Begins the release if that has not been done, stops and joins both runners, then acts
  // on an answer that came back and writes every record still handed over on this thread.
  // Not on either runner's thread.
  ~VeltrinCore();

  void PostSaveRecord(int32_t type, const std::string& body, bool real_time);
  void PostSaveRecord(int32_t type, BodyWriter write_body, bool real_time);
  // At most one cycle waits on the main runner; further requests join it.
  void PostNewUploadCycle();
  void PostFlushRecordType(int32_t type);
  // The interval and the batch limit are absent until the service's settings give them;
  // the core's own values then stay.
  void PostUpdateConfig(const std::string& device_id, const std::string& user_id,
                        const std::string& record_url, std::optional<int32_t> interval_seconds,
                        std::optional<int64_t> max_report_size,
                        const std::map<std::string, std::string>& context);
  void EnableUpload(uint32_t interval_seconds);
  // Before the first record.
  void SetUploadCallback(UploadCallback callback) { upload_callback_ = std::move(callback); }

  // On the caller's thread, only once the main runner has stopped: what was handed over
  // before is written first.
  void SaveRecord(int32_t type, const std::string& body);
  // A main-runner task: the answer to the batch in flight.
  void OnUploadResult(int32_t status);
  // The owner calls it once for every batch its callback received. The answer is kept
  // until taken, so that a teardown still acts on it.
  void PostUploadResult(int32_t status);
  // The start of a release, which a kill may cut short; once, before any wait. A line at
  // the level of the refusal lines, which reaches the SDK's log without debug mode, counts
  // the records handed over and not yet stored: whenever the process dies, each record is
  // on disk, in a refusal line or in that count; the count waits for no process lock (at
  // most for the one record being stored), and a record handed over after it has a line of
  // its own. From then on a batch starts only when its answer can be expected before the
  // deadline, by its size and the slowest pace measured on this run (none before a few
  // answers); the rest stays on disk for the next run, with a line at the same level: only
  // a batch already on the wire when the release began may be cut by its bound and sent
  // again. Returns the release's deadline: the one of the first call.
  std::chrono::steady_clock::time_point BeginRelease(
      std::chrono::steady_clock::time_point deadline);
  // Lets an upload chain that was asked for before teardown come to rest: waits, until the
  // deadline, for the tasks already queued and for the answer of every batch in flight (a
  // 204 sends the next batch when it fits the release's deadline; a failed answer ends the
  // wait and its files stay for a later run). False when the deadline came first. Not on
  // either runner's thread.
  bool SettleUploads(std::chrono::steady_clock::time_point deadline);
  // The longest record body a cache file holds; read on any thread.
  uint64_t record_room() const { return record_room_.load(std::memory_order_relaxed); }

  const std::shared_ptr<veltrin_base::SequencedTaskRunner>& main_runner() const {
    return main_runner_;
  }
  RecordCacheManager* cache() { return cache_.get(); }
  int64_t aid() const { return aid_; }

  void SetDelayedPosterForTesting(DelayedPoster poster) { delayed_poster_ = std::move(poster); }
  // Runs on the main runner between the read of a batch and its start.
  void SetBatchReadHookForTesting(std::function<void()> hook) {
    batch_read_hook_ = std::move(hook);
  }

 private:
  struct PendingRecord {
    int32_t type;
    std::string body;
    BodyWriter write_body;  // empty when the body is given
    bool real_time;
  };

  void _Queue(PendingRecord record);
  // Saves every record handed over so far, in order; with real_time_upload a real-time
  // record among them starts an upload cycle.
  void _WritePending(bool real_time_upload);
  void _Store(int32_t type, const std::string& body);
  void _StartLoopSave(int32_t type);
  void _LoopSave(int32_t type);
  void _NewUploadCycle();
  void _UploadTask(bool move_to_ready, uint32_t cycle);
  void _TakeUnreadAnswer();
  void _TakeAnswer(int32_t status);
  void _PostUpload(std::vector<std::string> records, const RecordBatchHeader& header);
  // During a release: the record bytes a batch may still hold; nothing outside a release.
  std::optional<uint64_t> _ReleaseBudget() const;
  void _SetUploadInterval(uint32_t seconds);
  void _UpdateConfig(const std::string& device_id, const std::string& user_id,
                     const std::string& record_url, std::optional<int32_t> interval_seconds,
                     std::optional<int64_t> max_report_size,
                     const std::map<std::string, std::string>& context);
  void _PostDelayed(std::function<void()> task, uint64_t delay_ms);
  // The line of BeginRelease, after the one counting the refusals so far.
  void _CountUnwritten(uint64_t unwritten);
  // Runs task on the main runner behind what is queued; false when the deadline came first
  // (the task may still run later and must only touch what it owns).
  bool _RunQueued(std::function<void()> task, std::chrono::steady_clock::time_point deadline);

  int64_t aid_;
  CoreConfig config_;
  std::shared_ptr<veltrin_base::SequencedTaskRunner> main_runner_;
  std::unique_ptr<RecordCacheManager> cache_;
  uint32_t upload_interval_ = 0;
  int32_t retry_count_ = 0;
  std::string upload_url_;
  uint32_t cycle_ = 0;
  bool uploading_ = false;
  // An upload was asked for while a batch was in flight: the answer moves the open files
  // to ready and sends them, once for all such requests.
  bool upload_again_ = false;
  std::vector<int32_t> loop_save_types_;
  std::shared_ptr<veltrin_base::SequencedTaskRunner> upload_runner_;
  UploadCallback upload_callback_;
  DelayedPoster delayed_poster_;
  std::function<void()> batch_read_hook_;
  std::atomic<uint64_t> record_room_{0};
  // Records handed over and not yet written, in order. The records live here rather than
  // in the runner's queue so that a teardown can write every one of them.
  std::mutex pending_mutex_;
  std::vector<PendingRecord> pending_;
  bool write_posted_ = false;
  // Held while a record is stored and while the release counts what is left; never while a
  // store waits for the process lock.
  std::mutex store_mutex_;
  // Handed over and not yet stored.
  std::atomic<uint64_t> unwritten_{0};
  // Set when the release begins, before its count.
  std::atomic<bool> releasing_{false};
  std::atomic<bool> cycle_posted_{false};
  // Set once, when the release begins.
  mutable std::mutex release_mutex_;
  std::optional<std::chrono::steady_clock::time_point> release_deadline_;
  // Main runner: the batch in flight, and how long acknowledged batches took.
  std::chrono::steady_clock::time_point batch_started_;
  uint64_t batch_bytes_ = 0;
  UploadPace pace_;
  // The answer to the batch in flight until the main runner takes it, and the count of
  // answers taken, for a teardown waiting on a batch in flight.
  std::mutex answer_mutex_;
  std::condition_variable answer_taken_;
  std::optional<int32_t> unread_answer_;
  uint64_t answers_ = 0;
};

}  // namespace veltrin
