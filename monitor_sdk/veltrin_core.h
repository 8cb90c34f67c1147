#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor_sdk/base/sequenced_task_runner.h"
#include "monitor_sdk/core_config.h"
#include "monitor_sdk/record_cache_manager.h"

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

  VeltrinCore(int64_t aid, const CoreConfig& config);
  VeltrinCore(const VeltrinCore&) = delete;
  VeltrinCore& operator=(const VeltrinCore&) = delete;
  // Runs what is already queued (records handed over, answers that came back) within a
  // short deadline, then stops and joins both runners. Not on either runner's thread.
  ~VeltrinCore();

  void PostSaveRecord(int32_t type, const std::string& body, bool real_time);
  void PostNewUploadCycle();
  void PostFlushRecordType(int32_t type);
  void PostUpdateConfig(const std::string& device_id, const std::string& user_id,
                        const std::string& record_url, int32_t interval_seconds,
                        int64_t max_report_size, const std::map<std::string, std::string>& context);
  void EnableUpload(uint32_t interval_seconds);
  // Before the first record.
  void SetUploadCallback(UploadCallback callback) { upload_callback_ = std::move(callback); }

  // A main-runner task; the record service also calls it on its own thread once the main
  // runner has stopped.
  void SaveRecord(int32_t type, const std::string& body, bool real_time);
  // A main-runner task: the owner posts it once for every batch its callback received.
  void OnUploadResult(int32_t status);
  void PostUploadResult(int32_t status);
  // Lets an upload chain that was asked for before teardown come to rest: waits, until the
  // deadline, for the tasks already queued and for the answer of every batch in flight (a
  // 204 sends the next batch at once; a failed answer ends the wait and its files stay for
  // a later run). False when the deadline came first. Not on either runner's thread.
  bool SettleUploads(uint64_t deadline_ms);

  const std::shared_ptr<veltrin_base::SequencedTaskRunner>& main_runner() const {
    return main_runner_;
  }
  RecordCacheManager* cache() { return cache_.get(); }
  int64_t aid() const { return aid_; }

  void SetDelayedPosterForTesting(DelayedPoster poster) { delayed_poster_ = std::move(poster); }
  static const uint64_t kDrainDeadlineMs = 5000;

 private:
  void _StartLoopSave(int32_t type);
  void _LoopSave(int32_t type);
  void _NewUploadCycle();
  void _UploadTask(bool move_to_ready, uint32_t cycle);
  void _TakeAnswer(int32_t status);
  void _PostUpload(const std::string& body, const std::string& url);
  void _SetUploadInterval(uint32_t seconds);
  void _UpdateConfig(const std::string& device_id, const std::string& user_id,
                     const std::string& record_url, int32_t interval_seconds,
                     int64_t max_report_size, const std::map<std::string, std::string>& context);
  void _PostDelayed(std::function<void()> task, uint64_t delay_ms);
  void _Drain();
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
  std::vector<int32_t> loop_save_types_;
  std::shared_ptr<veltrin_base::SequencedTaskRunner> upload_runner_;
  UploadCallback upload_callback_;
  DelayedPoster delayed_poster_;
  // Records posted and not yet written, for the line that reports what a teardown lost.
  std::atomic<int> pending_records_{0};
  // Answers taken so far, for a teardown waiting on a batch in flight.
  std::mutex answer_mutex_;
  std::condition_variable answer_taken_;
  uint64_t answers_ = 0;
};

}  // namespace veltrin
