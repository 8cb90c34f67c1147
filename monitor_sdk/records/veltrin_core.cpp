#include "monitor_sdk/records/veltrin_core.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/records/record_upload_body.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

using veltrin_base::kLogError;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;

namespace {

const uint64_t kCacheFileSize = 1048576;
const int64_t kMaxReportSize = 5242880;

std::string UploadUrlOf(const std::string& record_url, int64_t aid) {
  return record_url + "?aid=" + std::to_string(aid);
}

}  // namespace

VeltrinCore::VeltrinCore(int64_t aid, const CoreConfig& config)
    : aid_(aid),
      config_(config),
      main_runner_(std::make_shared<veltrin_base::SequencedTaskRunner>()),
      upload_url_(UploadUrlOf(config.record_url, aid)) {
  const std::wstring pid_text =
      config_.pid_text.empty() ? GetProcessIdText() : veltrin_base::Utf8ToUtf16(config_.pid_text);
  cache_.reset(new RecordCacheManager(aid_, config_, upload_url_, pid_text, kCacheFileSize,
                                      kMaxReportSize));
  record_room_ = cache_->record_room();
  if (config_.debug) VLT_LOG(kLogInfo) << "[Veltrin] Veltrin object created";
}

VeltrinCore::~VeltrinCore() {
  BeginRelease(std::chrono::steady_clock::now());
  // From here on this thread alone touches the cache: nothing waits for a runner.
  main_runner_->Stop();
  if (upload_runner_) upload_runner_->Stop();
  main_runner_->StopAndJoin();
  if (upload_runner_) upload_runner_->StopAndJoin();
  // An acknowledged batch is deleted now, or the next process would send it again.
  std::optional<int32_t> answer;
  {
    std::lock_guard<std::mutex> hold(answer_mutex_);
    answer.swap(unread_answer_);
  }
  if (answer) {
    VLT_LOG(kLogInfo) << "[Veltrin] Received metrics network code " << *answer;
    cache_->DeleteUploadedFiles(*answer == 204);
  }
  // A local append needs no deadline: every record handed over reaches its cache file, and
  // the next process uploads what this one could not.
  _WritePending(false);
}

std::chrono::steady_clock::time_point VeltrinCore::BeginRelease(
    std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> hold(release_mutex_);
    if (release_deadline_) return *release_deadline_;
    release_deadline_ = deadline;
  }
  // Before the count: a record handed over from here on is counted by the one who hands it
  // over, if not by this count.
  releasing_ = true;
  {
    // Held by a store only for the store itself (the process lock is waited for before):
    // the count then matches what is on disk and in the refusal lines, record for record.
    std::lock_guard<std::mutex> hold(store_mutex_);
    _CountUnwritten(unwritten_);
  }
  return deadline;
}

void VeltrinCore::_CountUnwritten(uint64_t unwritten) {
  // A record stored after unwritten was read is counted and on disk or in a refusal line
  // too; one stored before is on disk, or refused before the refusal line written here.
  cache_->CountRefusedRecords();
  if (unwritten == 1) {
    VLT_LOG(kLogError) << "[Veltrin] Release with one record not yet written";
  } else if (unwritten > 1) {
    VLT_LOG(kLogError) << "[Veltrin] Release with " << unwritten << " records not yet written";
  }
}

std::optional<uint64_t> VeltrinCore::_ReleaseBudget() const {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  {
    std::lock_guard<std::mutex> hold(release_mutex_);
    deadline = release_deadline_;
  }
  if (!deadline) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (now >= *deadline) return 0;
  return pace_.BytesWithin(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now));
}

bool VeltrinCore::_RunQueued(std::function<void()> task,
                             std::chrono::steady_clock::time_point deadline) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
  };
  auto signal = std::make_shared<Signal>();
  main_runner_->PostTask([signal, task] {
    task();
    std::lock_guard<std::mutex> hold(signal->mutex);
    signal->done = true;
    signal->reached.notify_all();
  });
  std::unique_lock<std::mutex> hold(signal->mutex);
  return signal->reached.wait_until(hold, deadline, [&signal] { return signal->done; });
}

bool VeltrinCore::SettleUploads(std::chrono::steady_clock::time_point deadline) {
  if (!main_runner_->IsRunning()) return true;
  struct Probe {
    bool in_flight = false;
    uint64_t answers = 0;
  };
  for (;;) {
    auto probe = std::make_shared<Probe>();
    if (!_RunQueued(
            [this, probe] {
              probe->in_flight = uploading_;
              std::lock_guard<std::mutex> hold(answer_mutex_);
              probe->answers = answers_;
            },
            deadline)) {
      return false;
    }
    if (!probe->in_flight) return true;
    std::unique_lock<std::mutex> hold(answer_mutex_);
    if (!answer_taken_.wait_until(hold, deadline, [&] { return answers_ > probe->answers; })) {
      return false;
    }
  }
}

void VeltrinCore::PostSaveRecord(int32_t type, const std::string& body, bool real_time) {
  _Queue(PendingRecord{type, body, BodyWriter(), real_time});
}

void VeltrinCore::PostSaveRecord(int32_t type, BodyWriter write_body, bool real_time) {
  _Queue(PendingRecord{type, std::string(), std::move(write_body), real_time});
}

void VeltrinCore::_Queue(PendingRecord record) {
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    ++unwritten_;
    pending_.push_back(std::move(record));
    post = !write_posted_;
    write_posted_ = true;
  }
  // Taken while a release runs (through another handle of the instance): the release's
  // count may have been written already.
  if (releasing_) _CountUnwritten(1);
  if (post) main_runner_->PostTask([this] { _WritePending(true); });
}

void VeltrinCore::_WritePending(bool real_time_upload) {
  std::vector<PendingRecord> records;
  {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    records.swap(pending_);
    write_posted_ = false;
  }
  // The wait for the process lock (up to half a second while another instance of the
  // process type and pid text holds it) comes before the store lock, which the release's
  // count takes.
  if (!records.empty()) cache_->LockProcessForRecords();
  bool upload = false;
  for (PendingRecord& record : records) {
    std::string written;
    if (record.write_body) written = record.write_body();
    {
      std::lock_guard<std::mutex> hold(store_mutex_);
      _Store(record.type, record.write_body ? written : record.body);
      --unwritten_;
    }
    upload = upload || record.real_time;
  }
  if (upload && real_time_upload) {
    if (config_.debug) VLT_LOG(kLogInfo) << "[Veltrin] TriggerUpload for real time data";
    _NewUploadCycle();
  }
}

void VeltrinCore::PostNewUploadCycle() {
  if (cycle_posted_.exchange(true)) return;
  main_runner_->PostTask([this] {
    cycle_posted_ = false;
    _NewUploadCycle();
  });
}

void VeltrinCore::PostFlushRecordType(int32_t type) {
  main_runner_->PostTask([this, type] { cache_->CloseTypeFile(type); });
}

void VeltrinCore::PostUpdateConfig(const std::string& device_id, const std::string& user_id,
                                   const std::string& record_url,
                                   std::optional<int32_t> interval_seconds,
                                   std::optional<int64_t> max_report_size,
                                   const std::map<std::string, std::string>& context) {
  main_runner_->PostTask([=] {
    _UpdateConfig(device_id, user_id, record_url, interval_seconds, max_report_size, context);
  });
}

void VeltrinCore::EnableUpload(uint32_t interval_seconds) {
  main_runner_->PostTask([this, interval_seconds] { _SetUploadInterval(interval_seconds); });
  VLT_LOG(kLogInfo) << "[Veltrin] Enable upload with interval " << interval_seconds;
}

void VeltrinCore::PostUploadResult(int32_t status) {
  {
    std::lock_guard<std::mutex> hold(answer_mutex_);
    unread_answer_ = status;
  }
  main_runner_->PostTask([this] { _TakeUnreadAnswer(); });
}

void VeltrinCore::_TakeUnreadAnswer() {
  std::optional<int32_t> status;
  {
    std::lock_guard<std::mutex> hold(answer_mutex_);
    status.swap(unread_answer_);
  }
  if (status) OnUploadResult(*status);
}

void VeltrinCore::_PostDelayed(std::function<void()> task, uint64_t delay_ms) {
  if (delayed_poster_) {
    delayed_poster_(std::move(task), delay_ms);
  } else {
    main_runner_->PostDelayedTask(std::move(task), delay_ms);
  }
}

void VeltrinCore::SaveRecord(int32_t type, const std::string& body) {
  _WritePending(false);
  _Store(type, body);
  cache_->CountRefusedRecords();
}

void VeltrinCore::_Store(int32_t type, const std::string& body) {
  if (upload_interval_ == 0) _StartLoopSave(type);
  cache_->SaveRecord(type, body);
}

void VeltrinCore::_StartLoopSave(int32_t type) {
  if (type <= 0) return;
  if (std::find(loop_save_types_.begin(), loop_save_types_.end(), type) != loop_save_types_.end())
    return;
  loop_save_types_.push_back(type);
  _PostDelayed([this, type] { _LoopSave(type); }, static_cast<uint64_t>(type));
}

void VeltrinCore::_LoopSave(int32_t type) {
  if (config_.debug) VLT_LOG(kLogInfo) << "[Veltrin] Loop save for type " << type;
  cache_->CloseTypeFile(type);
  _PostDelayed([this, type] { _LoopSave(type); }, static_cast<uint64_t>(type));
}

void VeltrinCore::_NewUploadCycle() {
  retry_count_ = 0;
  if (uploading_) {
    // Rotating the open files here would close one file per request; the answer of the
    // batch in flight picks the request up.
    upload_again_ = true;
    return;
  }
  ++cycle_;
  if (config_.debug) VLT_LOG(kLogInfo) << "[Veltrin] New upload cycle indicator " << cycle_;
  _UploadTask(true, cycle_);
}

void VeltrinCore::_UploadTask(bool move_to_ready, uint32_t cycle) {
  if (cycle != cycle_) {
    if (config_.debug) {
      VLT_LOG(kLogInfo) << "[Veltrin] Ignore upload task in previous upload cycle " << cycle;
    }
    return;
  }
  if (uploading_) {
    upload_again_ = upload_again_ || move_to_ready;
    return;
  }
  if (move_to_ready || upload_again_) {
    upload_again_ = false;
    // Records handed over before the request go with it.
    _WritePending(false);
    cache_->MoveAllToReady();
  }
  std::vector<std::string> records;
  RecordBatchHeader header;
  const std::optional<uint64_t> budget = _ReleaseBudget();
  // With no room at all a batch is still read, one file of it, to tell what stays.
  std::optional<int64_t> limit;
  if (budget) {
    limit = static_cast<int64_t>(
        std::min<uint64_t>(*budget, std::numeric_limits<int64_t>::max()));
  }
  cache_->ReadReadyRecords(&records, &header, limit);
  if (batch_read_hook_) batch_read_hook_();
  uint64_t bytes = 0;
  for (const std::string& record : records) bytes += record.size();
  // The time left is read again: a release that began during the read holds for this batch
  // too, and a single file may be past what the time left allows.
  const std::optional<uint64_t> room = _ReleaseBudget();
  if (room && bytes > *room) {
    cache_->ReturnBatch();
    // At the level of the release's count: without debug mode, the log tells why records
    // stayed.
    VLT_LOG(kLogError) << "[Veltrin] Release leaves a batch of " << bytes
                       << " bytes for the next run";
    return;
  }
  if (records.empty()) {
    if (upload_interval_ != 0) {
      const uint32_t current = cycle_;
      _PostDelayed([this, current] { _UploadTask(true, current); },
                   static_cast<uint64_t>(upload_interval_) * 1000);
    }
    return;
  }
  uploading_ = true;
  batch_started_ = std::chrono::steady_clock::now();
  batch_bytes_ = bytes;
  header.device_id = config_.device_id;
  header.user_id = config_.user_id;
  header.upload_url = upload_url_;
  _PostUpload(std::move(records), header);
}

void VeltrinCore::_PostUpload(std::vector<std::string> records, const RecordBatchHeader& header) {
  if (!upload_runner_) upload_runner_ = std::make_shared<veltrin_base::SequencedTaskRunner>();
  // The body is built on the upload runner: the records of a large batch are parsed and
  // written again there, while the main runner goes on saving.
  upload_runner_->PostTask([this, records = std::move(records), header, aid = aid_] {
    const std::string body = BuildRecordUploadBody(records, header, aid);
    if (upload_callback_) upload_callback_(body, header.upload_url);
  });
}

void VeltrinCore::OnUploadResult(int32_t status) {
  _TakeAnswer(status);
  std::lock_guard<std::mutex> hold(answer_mutex_);
  ++answers_;
  answer_taken_.notify_all();
}

void VeltrinCore::_TakeAnswer(int32_t status) {
  VLT_LOG(kLogInfo) << "[Veltrin] Received metrics network code " << status;
  cache_->DeleteUploadedFiles(status == 204);
  uploading_ = false;
  if (status == 204) {
    pace_.Measured(batch_bytes_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - batch_started_));
    retry_count_ = 0;
    _UploadTask(false, cycle_);
    return;
  }
  uint64_t delay_seconds = 0;
  if (retry_count_ < 2) {
    ++retry_count_;
    VLT_LOG(kLogWarning) << "[Veltrin] Retry network time " << retry_count_;
    delay_seconds = static_cast<uint64_t>(retry_count_) * 5;
  } else {
    retry_count_ = 0;
    VLT_LOG(kLogWarning) << "[Veltrin] Retry network time reaches limit";
    delay_seconds = upload_interval_;
  }
  if (delay_seconds != 0) {
    const uint32_t current = cycle_;
    _PostDelayed([this, current] { _UploadTask(false, current); }, delay_seconds * 1000);
  }
}

void VeltrinCore::_SetUploadInterval(uint32_t seconds) {
  if (upload_interval_ == 0 && !uploading_) {
    const uint32_t current = cycle_;
    _PostDelayed([this, current] { _UploadTask(true, current); },
                 static_cast<uint64_t>(seconds) * 1000);
  }
  upload_interval_ = seconds;
  VLT_LOG(kLogInfo) << "[Veltrin] Set upload interval " << seconds;
}

void VeltrinCore::_UpdateConfig(const std::string& device_id, const std::string& user_id,
                                const std::string& record_url,
                                std::optional<int32_t> interval_seconds,
                                std::optional<int64_t> max_report_size,
                                const std::map<std::string, std::string>& context) {
  config_.device_id = device_id;
  config_.user_id = user_id;
  upload_url_ = UploadUrlOf(record_url, aid_);
  if (interval_seconds && upload_interval_ != 0) {
    upload_interval_ = static_cast<uint32_t>(*interval_seconds);
  }
  if (max_report_size) {
    int64_t bytes = *max_report_size;
    // Smaller, every batch would carry one file: an upload per file.
    if (bytes < static_cast<int64_t>(kCacheFileSize)) {
      VLT_LOG(kLogWarning) << "[Veltrin] max_report_size " << bytes
                           << " is below one cache file, " << kMaxReportSize << " taken";
      bytes = kMaxReportSize;
    }
    cache_->SetMaxReportSize(bytes);
  }
  config_.record_context = context;
  cache_->UpdateRecordContext(context);
  record_room_ = cache_->record_room();
}

}  // namespace veltrin
