#include "monitor_sdk/state/sdk_self_monitor.h"

#include "monitor_sdk/env/cache_process_locks.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/records/core_config.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/veltrin_core.h"

namespace veltrin {

namespace {

constexpr char kInternalDeviceId[] = "InternalDid";
// The process type of the self-monitor's records and lock file.
constexpr char kProcessType[] = "Veltrin";

}  // namespace

SdkSelfMonitor& SdkSelfMonitor::Get() {
  static SdkSelfMonitor monitor;
  return monitor;
}

SdkSelfMonitor::SdkSelfMonitor() = default;

SdkSelfMonitor::~SdkSelfMonitor() {
  stopped_.store(true);
  // The process's own monitor goes only at exit: an upload still under way gives up.
  if (this == &Get()) veltrin_base::CancelInterruptibleUploads();
  // Waits until no thread works on the core any more.
  core_lock_.LockExclusive();
  core_lock_.UnlockExclusive();
  queue_.clear();
  core_.reset();
  locks_.reset();
}

void SdkSelfMonitor::StopCore() {
  std::unique_ptr<VeltrinCore> core;
  std::unique_ptr<CacheProcessLocks> locks;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!ready_.load()) return;
    // From here callers go through _Start, which waits on the mutex.
    ready_.store(false);
    // An upload to a host that does not answer would hold the wait below for its
    // time-outs.
    uploads_cancelled_.store(true);
    veltrin_base::AbortInFlightRequest(&uploads_cancelled_);
    // Waits until no thread works on the core any more.
    core_lock_.LockExclusive();
    core = std::move(core_);
    locks = std::move(locks_);
    core_lock_.UnlockExclusive();
  }
  // Outside the locks: its upload hook, still running on its runner, takes them.
  core.reset();
  locks.reset();
}

void SdkSelfMonitor::Init(const veltrin_base::FilePath& work_dir, const std::string& upload_url,
                          const std::string& device_id) {
  if (work_dir.empty() || upload_url.empty()) return;
  std::call_once(init_once_, [&] {
    std::lock_guard<std::mutex> hold(mutex_);
    work_dir_ = work_dir;
    upload_url_ = upload_url;
    device_id_ = device_id;
  });
}

bool SdkSelfMonitor::_Start() {
  if (ready_.load()) return true;
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopped_.load()) return false;
  if (ready_.load()) return true;
  if (work_dir_.empty() || upload_url_.empty()) return false;
  CoreConfig config;
  config.work_dir = work_dir_;
  config.record_url = upload_url_;
  config.device_id = device_id_.empty() ? kInternalDeviceId : device_id_;
  uploads_cancelled_.store(false);
  core_ = std::make_unique<VeltrinCore>(kAid, config);
  // A process that crashed left its prepare files behind: without a lock file of its own
  // this core could not tell them from a live process's, and they would pile up.
  const veltrin_base::FilePath lock_dir = work_dir_.Append(L"lock").Append(std::to_wstring(kAid));
  locks_ = std::make_unique<CacheProcessLocks>([lock_dir] { return lock_dir; }, kProcessType,
                                               static_cast<int64_t>(::GetCurrentProcessId()));
  core_->cache()->SetRecordService(locks_.get());
  core_->SetUploadCallback(
      [this](const std::string& body, const std::string& url) { _Upload(body, url); });
  for (const PendingEvent& event : queue_) {
    core_->PostSaveRecord(0, ConvertSdkEventToBody(event.event_name, event.metrics, event.category,
                                                   event.extra),
                          false);
  }
  queue_.clear();
  ready_.store(true);
  return true;
}

void SdkSelfMonitor::ReportEvent(const std::string& event_name, const std::string& metrics,
                                 const std::string& category, const std::string& extra) {
  if (!stopped_.load() && _Start()) {
    SharedLockGuard hold(core_lock_);
    // Tested again inside: the destructor may have begun since the test above.
    if (stopped_.load()) return;
    // Without a core (stopped since the test above) the event waits for the next start.
    if (core_) {
      core_->PostSaveRecord(0, ConvertSdkEventToBody(event_name, metrics, category, extra), false);
      return;
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  queue_.push_back({extra, category, metrics, event_name});
}

void SdkSelfMonitor::Flush() {
  if (stopped_.load() || !_Start()) return;
  SharedLockGuard hold(core_lock_);
  if (stopped_.load() || !core_) return;
  core_->PostNewUploadCycle();
}

void SdkSelfMonitor::_Upload(const std::string& body, const std::string& url) {
  SharedLockGuard hold(core_lock_);
  if (stopped_.load() || !core_) return;
  const veltrin_base::HttpResponse response = veltrin_base::PostRawBody(
      url, true, body, "application/octet-stream", static_cast<uint32_t>(body.size()),
      &uploads_cancelled_);
  core_->PostUploadResult(response.status_code);
}

}  // namespace veltrin
