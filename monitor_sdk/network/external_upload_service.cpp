/*
 * Runs one instance's uploads of custom files, trsk log spans, crash and jank dumps and stored
 * custom exceptions, each as a task on one sequenced runner. Public calls copy their arguments and
 * post; _PostUpload also files a failure callback in pending_, so that Shutdown can still answer a
 * request that never ran. UpdateUploadRestriction sets the rate-limit fields from server answers,
 * and IsUploadRestricted checks them before uploads outside the feedback scene. Stored custom
 * exceptions drain one at a time through a pump, from _StartPump to _Pump to
 * _UploadCustomException, with delayed retries. dependency<0>() is the network service and
 * dependency<1>() the exception service, both set by Inject on the runner.
 */
#include "monitor_sdk/network/external_upload_service.h"

#include <json/json.h>

#include <algorithm>
#include <map>
#include <vector>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/exceptions/custom_exception_details.h"
#include "monitor_sdk/exceptions/exception_service.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/network/form_field_sets.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::kVltVerbose;
using veltrin_base::kVltWarning;
using veltrin_base::Utf16ToUtf8;
using veltrin_base::Utf8ToUtf16;

namespace {

constexpr char kTag[] = "vlt_eupload";
constexpr char kFeedbackScene[] = "feedback";
constexpr int32_t kLimitStepSeconds = 300;
constexpr int32_t kLimitMaxSeconds = 1800;
constexpr int32_t kMaxExceptionRetries = 2;
constexpr int64_t kDumpTrskSpanSeconds = 900;
// Offsets of the fields of CustomFileUploadRequest that older callers do not pass.
constexpr uint32_t kRequestSizeWithInterruptible = 24;
constexpr uint32_t kRequestSizeWithScene = 40;

#define EUPLOAD_LOG(level, ...) veltrin_base::VeltrinLog(level, kTag, __VA_ARGS__)

// The reason a trsk upload gives when the SDK was released before it could run.
constexpr char kReleasedReason[] = "SDK released";

// Either callback may be null. When both are set, both run, and only detail gets user_data.
void ReportTrsk(const ExternalUploadService::TrskResultCallback& result,
                const ExternalUploadService::TrskDetailCallback& detail, void* user_data,
                bool success, int total, int uploaded, const std::string& reason) {
  if (result) result(success, total, uploaded, reason);
  if (detail) detail(user_data, success, total, uploaded, reason);
}

std::vector<std::wstring> PathTexts(const std::vector<veltrin_base::FilePath>& paths) {
  std::vector<std::wstring> texts;
  for (const veltrin_base::FilePath& path : paths) texts.push_back(path.value());
  return texts;
}

// The values a dump's caller left empty come from the instance; session and scene stay.
template <typename DumpInfo>
void FillDumpDefaults(const VeltrinEnv& env, const GlobalEnvConfig& config, DumpInfo* info) {
  if (info->process_type.empty()) info->process_type = Utf16ToUtf8(env.process_type());
  if (info->app_version.empty()) info->app_version = config.app_version;
  if (info->app_minor_version.empty()) info->app_minor_version = config.app_minor_version;
  if (info->build_id.empty()) info->build_id = config.build_id;
}

}  // namespace

// The object is owned by a shared_ptr before anything is posted because _Post captures
// weak_from_this(), which is empty until a shared_ptr owns the object. For that reason the first
// pump cannot be posted from the constructor.
std::shared_ptr<ExternalUploadService> ExternalUploadService::Create(
    std::shared_ptr<VeltrinEnv> env, Clock clock) {
  std::shared_ptr<ExternalUploadService> service(
      new ExternalUploadService(std::move(env), std::move(clock)));
  // Exceptions an earlier run stored go first.
  service->store_->set_pump_active(true);
  service->_Post(&ExternalUploadService::_Pump);
  return service;
}

// Without a clock, UnixSeconds is used; the rate limit measures its spans in this clock's seconds.
ExternalUploadService::ExternalUploadService(std::shared_ptr<VeltrinEnv> env, Clock clock)
    : env_(std::move(env)),
      clock_(clock ? std::move(clock) : Clock(&UnixSeconds)),
      runner_(std::make_shared<veltrin_base::SequencedTaskRunner>()),
      store_(std::make_unique<CustomExceptionManager>(env_)) {}

// Shutdown stops the runner and answers pending requests before the runner, store and network are
// dropped.
ExternalUploadService::~ExternalUploadService() {
  EUPLOAD_LOG(kVltInfo, "~ExternalUploadService starts");
  // Done already when the instance was released; on the runner's own thread this stops
  // it and lets its worker end by itself.
  Shutdown();
  runner_.reset();
  EUPLOAD_LOG(kVltInfo, "~ExternalUploadService ends");
  store_.reset();
  network_.reset();
  ReleaseDependencies();
}

void ExternalUploadService::Shutdown() {
  // exchange lets only the first call do the work; later ones, such as the destructor after a
  // release, return at once.
  if (shut_down_.exchange(true)) return;
  std::shared_ptr<NetworkService> network;
  {
    std::lock_guard<std::mutex> hold(network_mutex_);
    // Copied under network_mutex_ so that the cancel runs without holding it.
    network = network_;
  }
  // Only this instance's sends: other instances of the process keep theirs.
  if (network) network->CancelInterruptibleUploads();
  // The cancel is issued before StopAndJoin, so a running interruptible send is asked to stop
  // before the join waits.
  runner_->StopAndJoin();
  // What never ran still tells its caller, before the release returns.
  std::map<uint64_t, std::function<void()>> unrun;
  {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    // From here on, _PostUpload answers each new request with its failure at once.
    pending_closed_ = true;
    unrun.swap(pending_);
  }
  if (!unrun.empty()) {
    EUPLOAD_LOG(kVltWarning, "%d uploads not run before the release fail",
                static_cast<int>(unrun.size()));
  }
  // Fail callbacks run outside pending_mutex_, so one that posts another upload reaches the closed
  // check instead of blocking.
  for (auto& entry : unrun) entry.second();
}

void ExternalUploadService::_PostUpload(std::function<void(ExternalUploadService*)> task,
                                        std::function<void()> fail) {
  // Ids start at 1, so 0 means the request was not filed.
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(pending_mutex_);
    if (!pending_closed_) {
      id = ++next_pending_;
      pending_[id] = std::move(fail);
    }
  }
  if (id == 0) {
    // Asked after the release: nothing runs any more.
    fail();
    return;
  }
  _PostTask([id, task](ExternalUploadService* self) {
    {
      std::lock_guard<std::mutex> hold(self->pending_mutex_);
      // Whichever side removes the entry first decides. If Shutdown took it, the fail callback has
      // run or will run, and the task must not run as well.
      if (self->pending_.erase(id) == 0) return;
    }
    task(self);
  });
}

void ExternalUploadService::Inject(std::shared_ptr<NetworkService> network,
                                   std::shared_ptr<ExceptionService> exceptions) {
  {
    std::lock_guard<std::mutex> hold(network_mutex_);
    // network_ is kept here for Shutdown, which may run on a thread other than the runner's.
    network_ = network;
  }
  // The services are read by the runner's tasks only, so they are stored there too; a pump
  // that ran before they were there stopped and starts again.
  _PostTask([network, exceptions](ExternalUploadService* self) {
    self->BaseDomainService::Inject(network, exceptions);
    self->_StartPump();
  });
}

// The weak pointer keeps queued tasks from holding the service alive; a task whose service is gone
// is dropped without running.
void ExternalUploadService::_PostTask(std::function<void(ExternalUploadService*)> task) {
  std::weak_ptr<ExternalUploadService> weak = weak_from_this();
  runner_->PostTask([weak, task] {
    if (std::shared_ptr<ExternalUploadService> self = weak.lock()) task(self.get());
  });
}

// Same weak-pointer rule as _PostTask, for a member step with an optional delay in ms.
void ExternalUploadService::_Post(void (ExternalUploadService::*step)(), uint64_t delay_ms) {
  std::weak_ptr<ExternalUploadService> weak = weak_from_this();
  runner_->PostDelayedTask(
      [weak, step] {
        if (std::shared_ptr<ExternalUploadService> self = weak.lock()) (self.get()->*step)();
      },
      delay_ms);
}

// ---- Rate limit ----

bool ExternalUploadService::IsUploadRestricted() {
  if (!restricted_) return false;
  // The restriction lasts limit_count_ times 300 s, capped at 1800 s: one limit gives 300 s, four
  // give 1200 s, and six or more give 1800 s. With a count of 2 and restricted_since_ at 1000,
  // clock 1500 is still restricted (500 < 600) and clock 1600 clears it.
  const int32_t bound = std::min(limit_count_ * kLimitStepSeconds, kLimitMaxSeconds);
  if (clock_() - restricted_since_ < bound) return true;
  EUPLOAD_LOG(kVltInfo, "Reset file uploading states since %lld. last limit times: %d",
              static_cast<long long>(restricted_since_), limit_count_);
  restricted_ = false;
  restricted_since_ = 0;
  return false;
}

bool ExternalUploadService::UpdateUploadRestriction(const std::string& answer_body) {
  // An empty or unparsable answer changes nothing and reports the current state.
  if (answer_body.empty()) return restricted_;
  EUPLOAD_LOG(kVltDebug, "%s", answer_body.c_str());
  Json::Value answer;
  if (!ParseJsonText(answer_body, &answer)) return restricted_;
  const std::string message = ReadString(answer, "rate_limit_message").value_or(std::string());
  if (message.empty()) {
    // An answer without rate_limit_message lifts any restriction and resets the escalation count.
    limit_count_ = 0;
    if (restricted_) {
      EUPLOAD_LOG(kVltDebug, "Update file uploading states to permitted.");
      restricted_ = false;
      restricted_since_ = 0;
    }
    return restricted_;
  }
  EUPLOAD_LOG(kVltInfo, "Server limits files to upload. %s", message.c_str());
  if (restricted_) {
    // A further limit while restricted raises the count without moving restricted_since_, so the
    // bound grows from the first limit. Limited at 100 and again at 200, the wait runs until 700.
    ++limit_count_;
  } else {
    EUPLOAD_LOG(kVltDebug, "Update file uploading states to restricted.");
    restricted_ = true;
    restricted_since_ = clock_();
    limit_count_ = 1;
  }
  // Callers treat a true result as failure of the upload just made.
  return restricted_;
}

// ---- Custom files ----

void ExternalUploadService::UploadCustomFile(const CustomFileUploadRequest& request) {
  // A null file_path becomes an empty path.
  const std::wstring path = request.file_path ? request.file_path : L"";
  // request.size is the size of the caller's struct. interruptible is read only above 24 bytes and
  // otherwise defaults to true. scene is read only from 40 bytes on and when non-null, and
  // otherwise is "upload". With size 24, the request gets interruptible true and scene "upload".
  const bool interruptible =
      request.size > kRequestSizeWithInterruptible ? request.interruptible : true;
  const std::string scene = request.size >= kRequestSizeWithScene && request.scene
                                ? std::string(request.scene)
                                : std::string("upload");
  auto callback = request.callback;
  _PostUpload(
      [path, scene, interruptible, callback](ExternalUploadService* self) {
        self->_UploadCustomFile(path, scene, interruptible, callback);
      },
      [path, callback] {
        if (callback) callback(path.c_str(), false);
      });
}

void ExternalUploadService::_UploadCustomFile(const std::wstring& path, const std::string& scene,
                                              bool interruptible,
                                              void (*callback)(const wchar_t*, bool)) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload custom file");
    if (callback) callback(path.c_str(), false);
    return;
  }
  const std::string path_text = Utf16ToUtf8(path);
  bool success = false;
  // The feedback scene skips the rate-limit check; any other scene fails while a restriction
  // lasts.
  if (scene != kFeedbackScene && IsUploadRestricted()) {
    EUPLOAD_LOG(kVltError, "Server limits custom file: %s to upload.", path_text.c_str());
  } else if (const std::shared_ptr<NetworkService>& network = dependency<0>()) {
    std::string answer;
    if (network->UploadCustomFile(global->GetLogCollectUrl(), path, scene, interruptible,
                                  &answer)) {
      // A transfer counts as success only when the server's answer does not leave uploads
      // restricted.
      success = !UpdateUploadRestriction(answer);
    }
  }
  EUPLOAD_LOG(kVltInfo, "%s file %s in %s scene.", success ? "Upload" : "Fail to upload",
              path_text.c_str(), scene.c_str());
  if (callback) {
    // path.c_str() points into this task's copy of the path and is valid only during the callback.
    callback(path.c_str(), success);
  } else {
    EUPLOAD_LOG(kVltVerbose, "User's custom file upload request doesn't include callback.");
  }
}

void ExternalUploadService::UploadCustomFile(const std::wstring& file_path,
                                             std::function<void(bool)> done) {
  _PostUpload(
      [file_path, done](ExternalUploadService* self) {
        self->_UploadCustomFileWithCallback(file_path, done);
      },
      [done] {
        if (done) done(false);
      });
}

void ExternalUploadService::_UploadCustomFileWithCallback(const std::wstring& path,
                                                          const std::function<void(bool)>& done) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload custom file");
    if (done) done(false);
    return;
  }
  bool success = false;
  // Unlike the request form, this always checks the restriction and always sends in the "upload"
  // scene as interruptible.
  if (IsUploadRestricted()) {
    EUPLOAD_LOG(kVltWarning, "Server limits custom file to upload.");
  } else if (const std::shared_ptr<NetworkService>& network = dependency<0>()) {
    std::string answer;
    if (network->UploadCustomFile(global->GetLogCollectUrl(), path, "upload", true, &answer)) {
      success = !UpdateUploadRestriction(answer);
    }
  }
  EUPLOAD_LOG(kVltInfo, "%s file %s.", success ? "Upload" : "Fail to upload",
              Utf16ToUtf8(path).c_str());
  if (done) {
    done(success);
  } else {
    EUPLOAD_LOG(kVltInfo, "User's custom file upload request doesn't include callback.");
  }
}

// ---- Trsk logs ----

void ExternalUploadService::UploadTrskFiles(int64_t from, int64_t to, const std::string& scene,
                                            void* user_data, TrskResultCallback result,
                                            TrskDetailCallback detail) {
  // [=] copies scene, both callbacks and user_data into the task and into the failure path.
  _PostUpload(
      [=](ExternalUploadService* self) {
        self->_UploadTrskFiles(from, to, scene, user_data, result, detail);
      },
      [=] { ReportTrsk(result, detail, user_data, false, 0, 0, kReleasedReason); });
}

void ExternalUploadService::_UploadTrskFiles(int64_t from, int64_t to, const std::string& scene,
                                             void* user_data, const TrskResultCallback& result,
                                             const TrskDetailCallback& detail) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload trsk");
    ReportTrsk(result, detail, user_data, false, 0, 0, kReleasedReason);
    return;
  }
  // Flushing first lets the listed files include lines that were still buffered.
  FlushSdkTrsk();
  EUPLOAD_LOG(kVltWarning, "There are about %d trsk files from %d to %d",
              static_cast<int>(ListTrskFiles(from, to).size()), static_cast<int>(from),
              static_cast<int>(to));
  // The line just logged may have opened a new block: list again after flushing it.
  FlushSdkTrsk();
  // This second listing is the one uploaded; the first only feeds the count in the log line above.
  const std::vector<std::wstring> files = PathTexts(ListTrskFiles(from, to));
  const int total = static_cast<int>(files.size());
  int uploaded = 0;
  bool success = false;
  std::string reason;
  const std::shared_ptr<NetworkService>& network = dependency<0>();
  // Reasons are checked in this order: no files, a restriction outside the feedback scene, then no
  // network service.
  if (files.empty()) {
    reason = "Trsk not found";
  } else if (scene != kFeedbackScene && IsUploadRestricted()) {
    reason = "Server limits";
  } else if (!network) {
    reason = "Network error";
  } else {
    EUPLOAD_LOG(kVltWarning, "Begin to upload trsk from %d to %d in %s scene",
                static_cast<int>(from), static_cast<int>(to), scene.c_str());
    std::string error;
    std::string last_answer;
    if (network->UploadTrskFiles(global->GetLogCollectUrl(), BuildFileCommonFormBody(*env_), "",
                                 "trsk", scene, files, true, &uploaded, &error, &last_answer)) {
      // A transfer that went through but whose last answer restricts uploads still reports
      // failure, with the reason "Server limits".
      success = !UpdateUploadRestriction(last_answer);
      reason = success ? "" : "Server limits";
    } else {
      reason = "Network error";
    }
  }
  // The log separates full success, nothing sent, and a partial count filled in by the network
  // call.
  if (success) {
    EUPLOAD_LOG(kVltInfo, "Upload trsk from %d to %d in %s scene successfully",
                static_cast<int>(from), static_cast<int>(to), scene.c_str());
  } else if (uploaded == 0) {
    EUPLOAD_LOG(kVltError, "Failed to upload trsk from %d to %d in %s scene. Reason: %s",
                static_cast<int>(from), static_cast<int>(to), scene.c_str(), reason.c_str());
  } else {
    EUPLOAD_LOG(kVltWarning, "Only upload %d/%d trsk from %d to %d in %s scene", uploaded, total,
                static_cast<int>(from), static_cast<int>(to), scene.c_str());
  }
  if (!result && !detail) EUPLOAD_LOG(kVltDebug, "User doesn't set any trsk upload callback");
  ReportTrsk(result, detail, user_data, success, total, uploaded, reason);
}

// ---- Crash and jank dumps ----

void ExternalUploadService::UploadCrashFile(const std::string& dump_path, const CrashInfo& crash,
                                            FileDoneCallback done) {
  _PostUpload(
      [dump_path, crash, done](ExternalUploadService* self) {
        self->_UploadCrashFile(dump_path, crash, done);
      },
      [dump_path, done] {
        if (done) done(dump_path, false);
      });
}

// crash is taken by value so that FillDumpDefaults fills this copy.
void ExternalUploadService::_UploadCrashFile(const std::string& dump_path, CrashInfo crash,
                                             const FileDoneCallback& done) {
  EUPLOAD_LOG(kVltInfo, "Begin to upload crash file: %s", dump_path.c_str());
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload crash file");
    if (done) done(dump_path, false);
    return;
  }
  FillDumpDefaults(*env_, global->config(), &crash);
  const std::shared_ptr<NetworkService>& network = dependency<0>();
  const bool ok = network && network->UploadCrash(global->GetCrashUploadUrl(), crash,
                                                  Utf8ToUtf16(dump_path), true);
  // done is called before the trsk follow-up, so the caller learns the dump result without waiting
  // for the log upload. The follow-up happens only when the dump went through.
  if (done) done(dump_path, ok);
  if (!ok) {
    EUPLOAD_LOG(kVltError, "Fail to upload crash file: %s", dump_path.c_str());
    return;
  }
  EUPLOAD_LOG(kVltError, "Upload crash file: %s", dump_path.c_str());
  _UploadTrskAfterDump("crash", crash.crash_time);
}

void ExternalUploadService::UploadJankFile(const std::string& dump_path, JankInfo jank,
                                           FileDoneCallback done) {
  // Any negative duration becomes -1, and delay_time is always sent as -1 whatever the caller
  // passed.
  if (jank.duration < 0) {
    EUPLOAD_LOG(kVltDebug, "user passed jank duration < 0");
    jank.duration = -1;
  }
  jank.delay_time = -1;
  _PostUpload(
      [dump_path, jank, done](ExternalUploadService* self) {
        self->_UploadJankFile(dump_path, jank, done);
      },
      [dump_path, done] {
        if (done) done(dump_path, false);
      });
}

void ExternalUploadService::_UploadJankFile(const std::string& dump_path, JankInfo jank,
                                            const FileDoneCallback& done) {
  EUPLOAD_LOG(kVltInfo, "Begin to upload jank file: %s", dump_path.c_str());
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload jank file");
    if (done) done(dump_path, false);
    return;
  }
  FillDumpDefaults(*env_, global->config(), &jank);
  const std::shared_ptr<NetworkService>& network = dependency<0>();
  const bool ok = network && network->UploadJank(global->GetJankUploadUrl(), jank,
                                                 Utf8ToUtf16(dump_path), true);
  if (done) done(dump_path, ok);
  if (!ok) {
    EUPLOAD_LOG(kVltInfo, "Fail to upload jank file: %s", dump_path.c_str());
    return;
  }
  EUPLOAD_LOG(kVltInfo, "Upload jank file: %s", dump_path.c_str());
  _UploadTrskAfterDump("jank", jank.time);
}

// Runs inside the dump's own task on the runner. For a dump time of 1000000, the logs from 999100
// to 1000000 (seconds) are uploaded under the scene "crash" or "jank", so a rate limit applies to
// them. A time of 0 is taken as unknown and nothing is sent, and no callback hears the outcome.
void ExternalUploadService::_UploadTrskAfterDump(const char* kind, int64_t dump_time) {
  const std::shared_ptr<ExceptionService>& exceptions = dependency<1>();
  if (!exceptions || !exceptions->upload_trsk_on_crash()) {
    EUPLOAD_LOG(kVltInfo, "User doesn't allow to upload %s trsk files", kind);
  } else if (dump_time != 0) {
    EUPLOAD_LOG(kVltInfo, "Begin to upload lastest 15min %s trsk files to server", kind);
    _UploadTrskFiles(dump_time - kDumpTrskSpanSeconds, dump_time, kind, nullptr, nullptr,
                     nullptr);
  } else {
    EUPLOAD_LOG(kVltInfo, "Fail to upload %s trsk files since crashtime is incorrect!", kind);
  }
}

// ---- Custom exceptions ----

void ExternalUploadService::RecordCustomException(const CustomException& exception) {
  EUPLOAD_LOG(kVltDebug, "Try to record a custom exception");
  // The store is kept by the runner alone.
  _PostTask([exception](ExternalUploadService* self) { self->_RecordCustomException(exception); });
}

void ExternalUploadService::_RecordCustomException(const CustomException& exception) {
  // Saved to the store before the pump starts, so the pump finds it through LoadNext.
  store_->SaveException(ConvertCustomExceptionToDetails(*env_, exception), exception.timestamp);
  _StartPump();
}

void ExternalUploadService::_StartPump() {
  // pump_active keeps a second pump chain from being posted while one is running or waiting on a
  // retry.
  if (store_->pump_active()) return;
  store_->set_pump_active(true);
  _Post(&ExternalUploadService::_Pump);
}

void ExternalUploadService::_Pump() {
  // current_ stays loaded across retries, so a retry sends the same exception again instead of
  // loading another.
  if (!current_.loaded) {
    current_ = store_->LoadNext();
    if (!current_.loaded) {
      store_->set_pump_active(false);
      return;
    }
  }
  // current_ stays loaded here, so the pump that Inject restarts sends it first.
  if (!dependency<0>()) {
    // Not wired yet: the injection starts the pump again.
    store_->set_pump_active(false);
    return;
  }
  EUPLOAD_LOG(kVltDebug, "Try to upload a custom exception");
  _UploadCustomException();
}

void ExternalUploadService::_UploadCustomException() {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    EUPLOAD_LOG(kVltError, "Global env has been released so failed to upload custom exception");
    return;
  }
  // _Pump checked dependency<0>() just before calling here.
  const veltrin_base::HttpResponse response = dependency<0>()->UploadCustomException(
      global->GetCustomExceptionUrl(), BuildCustomExceptionFormBody(*env_, current_),
      current_.details_path.value(), true);
  // Only status 204 counts as sent.
  if (response.status_code == 204) {
    EUPLOAD_LOG(kVltInfo, "Uploaded a custom exception");
  } else if (retry_count_ < kMaxExceptionRetries) {
    EUPLOAD_LOG(kVltWarning, "Retry custom exception network time %d", retry_count_);
    ++retry_count_;
    // Delays grow with the retry count, in units of retry_unit_ms_: 5 units after the first
    // failure and 10 after the second. The third failure gives up.
    _Post(&ExternalUploadService::_Pump, static_cast<uint64_t>(retry_count_) * 5 * retry_unit_ms_);
    return;
  } else {
    EUPLOAD_LOG(kVltWarning, "Retry custom exception network time reaches limit");
    // Kept on disk for the next run: an exception is lost only past the store's age cap.
    retry_count_ = 0;
    store_->KeepForNextRun(current_);
    // current_ is cleared so that the next _Pump calls LoadNext again.
    current_ = CachedCustomException();
    _Post(&ExternalUploadService::_Pump);
    return;
  }
  // Reached only after a 204.
  _FinishCurrentException();
  _Post(&ExternalUploadService::_Pump);
}

void ExternalUploadService::_FinishCurrentException() {
  retry_count_ = 0;
  // The exception is removed from the store only after the server accepted it, so it stays on disk
  // until then.
  store_->Remove(current_);
  current_ = CachedCustomException();
}

}  // namespace veltrin
