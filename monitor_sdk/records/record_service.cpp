/*
 * Runs the record side of one SDK instance. The constructor builds a VeltrinCore from the global
 * env's settings, routes the core's upload callback to _SendBatch and points the core's cache back
 * at this service. Records pass to the core only when a core exists and the record fits. Teardown
 * settles uploads, cancels interruptible sends and sets stopping_ under upload_mutex_, so no later
 * batch reaches the network; it then destroys the core before the lock file and the network
 * service are released. Lock queries are passed to locks_, which asks _LockDirPath for its folder.
 */
#include "monitor_sdk/records/record_service.h"

#include <windows.h>

#include <chrono>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/state/sdk_self_monitor.h"

namespace veltrin {

using veltrin_base::FilePath;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

RecordService::RecordService(std::shared_ptr<VeltrinEnv> env)
    : env_(std::move(env)),
      locks_([this] { return _LockDirPath(); },
             env_ ? veltrin_base::Utf16ToUtf8(env_->process_type()) : std::string(),
             env_ ? env_->pid() : 0) {
  std::shared_ptr<VeltrinGlobalEnv> global = env_ ? GetGlobalEnv(*env_) : nullptr;
  // Without the global env, core_ stays null and every public operation then does nothing.
  if (!global) {
    VeltrinLog(kVltError, "vlt_record",
               "Global env has been released so failed to create RecordService");
    return;
  }
  const GlobalEnvConfig settings = global->config();
  CoreConfig config;
  config.debug = veltrin_base::IsDebugMode();
  if (config.debug) veltrin_base::SetStreamLogSwitch(true, veltrin_base::kLogInfo);
  config.record_url = global->GetRecordUrl();
  config.pid_text = std::to_string(env_->pid());
  config.device_id = settings.device_id;
  config.user_id = settings.user_id;
  config.work_dir = FilePath(settings.work_dir);
  config.app_version = settings.app_version;
  config.channel = settings.channel;
  config.os_version = settings.os_version;
  config.record_context = env_->GetRecordContext();
  interrupt_on_exit_ = settings.interrupt_upload_on_exit;
  core_.reset(new VeltrinCore(global->aid(), config));
  // The callback captures this, so the destructor resets core_ before network_ and the mutex the
  // callback uses are gone.
  core_->SetUploadCallback(
      [this](const std::string& body, const std::string& url) { _SendBatch(body, url); });
  core_->cache()->SetRecordService(this);
}

RecordService::~RecordService() {
  VeltrinLog(kVltInfo, "veltrin", "~RecordService start");
  // Settling comes first so that requested uploads can still leave through network_; only after
  // that are the interruptible sends cancelled.
  SettleUploads();
  if (network_) network_->CancelInterruptibleUploads();
  {
    std::lock_guard<std::mutex> hold(upload_mutex_);
    // Setting this under upload_mutex_ lets a _SendBatch already inside finish its send; any batch
    // after it returns without sending.
    stopping_ = true;
  }
  // The core is destroyed while network_ still exists, because a batch reaching _SendBatch from
  // the core uses network_.
  core_.reset();
  VeltrinLog(kVltInfo, "veltrin", "~RecordService end");
  locks_.Release();
  network_.reset();
  ReleaseDependencies();
}

std::chrono::steady_clock::time_point RecordService::_ReleaseDeadline() const {
  // An application that interrupts its uploads at exit gives them no time at all.
  const auto now = std::chrono::steady_clock::now();
  // With interrupt_on_exit_ false, a release begun now gets a deadline kSettleDeadlineMs (2000 ms)
  // ahead.
  return interrupt_on_exit_ ? now : now + std::chrono::milliseconds(kSettleDeadlineMs);
}

void RecordService::BeginRelease() {
  if (core_) core_->BeginRelease(_ReleaseDeadline());
}

void RecordService::SettleUploads() {
  // Once: the domain manager's teardown and the destructor both ask, and a wait that ran
  // out must not be repeated.
  if (settled_.exchange(true)) return;
  if (!core_) return;
  // A release begun earlier, beside the other instances of the handle, keeps its deadline.
  const auto deadline = core_->BeginRelease(_ReleaseDeadline());
  // When uploads are interrupted at exit, the deadline is already now, so nothing is waited for.
  if (!interrupt_on_exit_ && !core_->SettleUploads(deadline)) {
    VeltrinLog(kVltWarning, "vlt_record", "Upload not finished before teardown");
  }
}

void RecordService::Inject(std::shared_ptr<NetworkService> network) {
  network_ = network;
  infra::BaseDomainService<std::shared_ptr<NetworkService>>::Inject(std::move(network));
}

bool RecordService::_FitsCacheFile(int32_t type, size_t size) const {
  // record_room() is the core's limit for one record in a cache file; a larger body is dropped
  // with the log line below.
  if (size <= core_->record_room()) return true;
  VeltrinLog(kVltError, "vlt_record",
             "Record of type %d refused: %zu bytes do not fit in a cache file", type, size);
  return false;
}

void RecordService::Record(int32_t type, const std::string& body) {
  if (core_ && _FitsCacheFile(type, body.size())) core_->PostSaveRecord(type, body, false);
}

void RecordService::Record(int32_t type, size_t text_size, VeltrinCore::BodyWriter write_body) {
  if (!core_) return;
  // Escaping makes a body at most a few times its texts: written from texts under an
  // eighth of a cache file's room, a body fits; should one not, the cache refuses it with
  // its own log line.
  if (text_size > core_->record_room() / 8) {
    Record(type, write_body());
    return;
  }
  core_->PostSaveRecord(type, std::move(write_body), false);
}

void RecordService::RecordRealtime(const std::string& body) {
  if (core_ && _FitsCacheFile(0, body.size())) core_->PostSaveRecord(0, body, true);
}

void RecordService::RecordOnExit(const std::string& body) {
  if (!core_) return;
  // Once the runner has stopped, a posted task would never run, so SaveRecord writes the record on
  // the caller's thread.
  if (core_->main_runner()->IsRunning()) {
    RecordRealtime(body);
  } else {
    core_->SaveRecord(0, body);
  }
}

void RecordService::UploadNow() {
  if (core_) core_->PostNewUploadCycle();
}

void RecordService::EnableUpload(uint32_t interval_ms) {
  // 5000 ms gives 60 s; 30000 ms gives 30 s, and 10500 ms gives 10 s through integer division.
  if (core_) core_->EnableUpload(interval_ms < 10000 ? 60 : interval_ms / 1000);
}

void RecordService::UpdateConfig(const std::string& device_id, const std::string& user_id,
                                 const std::string& record_url,
                                 std::optional<int32_t> interval_seconds,
                                 std::optional<int64_t> max_report_size,
                                 const std::map<std::string, std::string>& context) {
  if (core_) {
    core_->PostUpdateConfig(device_id, user_id, record_url, interval_seconds, max_report_size,
                            context);
  }
}

void RecordService::FlushRecordType(int32_t type) {
  if (core_) core_->PostFlushRecordType(type);
}

void RecordService::_SendBatch(const std::string& body, const std::string& url) {
  std::lock_guard<std::mutex> hold(upload_mutex_);
  // After the destructor has set stopping_, the batch is not sent and no result goes to the core.
  if (stopping_) return;
  // With no network service, the status code of a default-constructed response is passed on.
  const veltrin_base::HttpResponse response =
      network_ ? network_->UploadRecords(url, body, "application/octet-stream",
                                         static_cast<uint32_t>(body.size()))
               : veltrin_base::HttpResponse();
  core_->PostUploadResult(response.status_code);
  // The SDK's reports about itself travel behind the application's own records.
  SdkSelfMonitor::Get().Flush();
}

FilePath RecordService::_LockDirPath() const {
  std::shared_ptr<VeltrinGlobalEnv> global = env_ ? GetGlobalEnv(*env_) : nullptr;
  if (!global) {
    VeltrinLog(kVltError, "vlt_record", "Global env has been released so failed to gen lock dir path");
    // An empty path tells locks_ that the folder is no longer known.
    return FilePath();
  }
  // For example, aid 7777 gives <work_dir>\lock\7777.
  return FilePath(global->work_dir()).Append(L"lock").Append(std::to_wstring(global->aid()));
}

void RecordService::LockCurrentProcess() { locks_.LockCurrentProcess(); }

bool RecordService::CollectDeadProcessCaches(std::vector<int64_t>* live_pids) {
  return locks_.CollectDeadProcessCaches(live_pids);
}

}  // namespace veltrin
