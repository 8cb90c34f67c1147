/*
 * Routes one SDK instance's recording, upload and release calls to the services of its
 * BaseDomainManager. Record calls first ask the settings service whether the record is wanted, and
 * log only the first refusal of each kind in the process. Accepted records are stamped on the
 * calling thread and queued on the record service as a task that builds the body later from
 * captured copies. Settings changes and new record context reach the record service through
 * ChangeRecordConfig. A process-wide registry, guarded by a creation mutex, hands out one instance
 * per key and gives instances up by key prefix.
 */
#include "monitor_sdk/api/veltrin.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/cloud/cloud_message_service.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/exceptions/custom_exception.h"
#include "monitor_sdk/exceptions/exception_service.h"
#include "monitor_sdk/network/network_monitor.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/settings/settings_manager.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/state/process_state_service.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

// Each kind of settings refusal is logged once per process, whichever instance refuses.
std::atomic<bool> g_event_refusal_logged{false};
std::atomic<bool> g_log_refusal_logged{false};
std::atomic<bool> g_network_refusal_logged{false};

// exchange returns the previous value, so exactly one caller across all threads sees false and
// gets true; every later call gets false.
bool FirstTime(std::atomic<bool>* flag) { return !flag->exchange(true); }

std::mutex& CreationMutex() {
  // Never deleted, so the reference stays usable even for calls made while static objects are
  // being destroyed.
  static std::mutex* mutex = new std::mutex();  // used until exit
  return *mutex;
}

const char* LevelText(int32_t level) {
  // The index is the level: 0 gives "verbose" and 3 gives "warn", while -1 or 5 fall outside and
  // give an empty name.
  static const char* const kTexts[] = {"verbose", "debug", "info", "warn", "error"};
  return level >= 0 && level <= 4 ? kTexts[level] : "";
}

}  // namespace

// env_ is declared before domain_manager_, so it is already set when BaseDomainManager is
// constructed from it.
Veltrin::Veltrin(std::shared_ptr<VeltrinEnv> env)
    : env_(std::move(env)), domain_manager_(new BaseDomainManager(env_)) {}

Veltrin::~Veltrin() {
  VeltrinLog(kVltInfo, "veltrin", "~Veltrin start");
  // Reset explicitly so the manager and its services are torn down between the two log lines,
  // while env_ still exists.
  domain_manager_.reset();
  VeltrinLog(kVltInfo, "veltrin", "~Veltrin end");
}

void Veltrin::BeginRelease() { domain_manager_->BeginRelease(); }

void Veltrin::Shutdown() { domain_manager_->Shutdown(); }

void Veltrin::RecordEvent(int32_t record_type, const std::string& event_name,
                          const std::string& metrics, const std::string& category,
                          const std::string& extra) {
  // The check uses the event name; a refused event returns before any stamp is made or anything is
  // queued.
  if (!domain_manager_->settings_service()->ShouldRecordEvent(event_name)) {
    if (FirstTime(&g_event_refusal_logged)) {
      VeltrinLog(kVltWarning, "vlt_record",
                 "Some events (e.g. %s) are disabled by settings. Please check settings config.",
                 event_name.c_str());
    }
    return;
  }
  std::optional<RecordStamp> stamp = StampRecord(*env_, "ConvertEventToBody");
  // An empty stamp drops the record without a log line.
  if (!stamp) return;
  // The body is written on the record core's runner: the caller's thread only queues.
  domain_manager_->record_service()->Record(
      record_type, event_name.size() + category.size() + metrics.size() + extra.size(),
      [env = env_, made = std::move(*stamp), event_name, metrics, category, extra] {
        // Runs later on the record service with the strings and env captured by value above. The
        // size hint given to Record is the sum of the four text lengths, e.g. 12+4+20+0 = 36.
        return ConvertEventToBody(*env, made, event_name, metrics, category, extra);
      });
}

void Veltrin::RecordLog(int32_t record_type, int32_t level, const std::string& content,
                        const std::string& category) {
  if (!domain_manager_->settings_service()->ShouldRecordLogLevel(level)) {
    if (FirstTime(&g_log_refusal_logged)) {
      VeltrinLog(kVltWarning, "vlt_record",
                 "Some level logs (e.g. %d) are disabled by settings. Please check settings "
                 "config.",
                 level);
    }
    return;
  }
  std::optional<RecordStamp> stamp = StampRecord(*env_, "ConvertLogToBody");
  if (!stamp) return;
  domain_manager_->record_service()->Record(
      record_type, content.size() + category.size(),
      [env = env_, made = std::move(*stamp), level, content, category] {
        // The level becomes text only here, in the task, so an out-of-range level reaches the body
        // as an empty name.
        return ConvertLogToBody(*env, made, LevelText(level), content, category);
      });
}

void Veltrin::RecordCustom(int32_t record_type, const std::string& type_name,
                           const std::string& content) {
  // The content is the record: without it the service rejects the record, so content
  // that is not exactly one JSON value (not JSON, text after the value, or nested past the
  // reader's limit) is not recorded.
  Json::Value data;
  // Parsed on the calling thread, so a rejected text is logged at once and only the parsed value
  // is moved into the task; an empty content is refused without parsing.
  if (content.empty() || !ParseJsonText(content, &data, JsonSyntax::kStrict)) {
    VeltrinLog(kVltWarning, "vlt_record",
               "RecordCustom: a %s record of type %d is not recorded, its content of %llu "
               "bytes is not JSON",
               type_name.c_str(), record_type, static_cast<unsigned long long>(content.size()));
    return;
  }
  std::optional<RecordStamp> stamp = StampRecord(*env_, "ConvertCustomRecordToBody");
  if (!stamp) return;
  domain_manager_->record_service()->Record(
      record_type, content.size(),
      [env = env_, made = std::move(*stamp), type_name, data = std::move(data)] {
        // type_name is passed on as given; nothing here checks it against IsValidTypeName.
        return ConvertCustomRecordToBody(*env, made, type_name, &data);
      });
}

void Veltrin::RecordNetworkLog(const std::string& url, int32_t status_code,
                               const std::string& request_log) {
  // Filtered by URL; an accepted log goes straight to the network monitor, with no stamp and no
  // record-service task.
  if (!domain_manager_->settings_service()->ShouldMonitorApi(url)) {
    if (FirstTime(&g_network_refusal_logged)) {
      VeltrinLog(kVltWarning, "vlt_record",
                 "Some network log (e.g. %s) are disabled by settings. Please check settings "
                 "config.",
                 url.c_str());
    }
    return;
  }
  domain_manager_->network_monitor()->RecordNetworkLog(url, status_code, request_log);
}

void Veltrin::ChangeRecordConfig() {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    VeltrinLog(kVltError, "vlt_crash",
               "Global env has been released so failed to change record config");
    return;
  }
  int32_t interval_s = 0;
  int64_t max_report_size = 0;
  std::optional<int32_t> interval;
  std::optional<int64_t> max_size;
  // Before "general" settings arrive the core keeps its own interval and batch limit: zeros
  // would switch off the periodic upload asked for and send one file per batch.
  if (domain_manager_->settings_service()->GetReportConfig(&interval_s, &max_report_size)) {
    interval = interval_s;
    max_size = max_report_size;
  }
  // Device id, user id and upload URL come from the global environment, and the record context
  // comes from this instance's environment.
  domain_manager_->record_service()->UpdateConfig(global->device_id(), global->user_id(),
                                                  global->GetRecordUrl(), interval, max_size,
                                                  env_->GetRecordContext());
}

void Veltrin::AddRecordContext(const char* key, const char* value) {
  env_->AddRecordContext(key, value);
  // Pushes the changed context to the record service right away.
  ChangeRecordConfig();
}

void Veltrin::ApplySettings(const Json::Value& settings,
                            const std::shared_ptr<const ApiBlocklist>& api_blocklist) {
  domain_manager_->settings_service()->ApplySettings(settings, api_blocklist);
  // A new report interval or batch limit in the settings reaches the record service only through
  // this call.
  ChangeRecordConfig();
}

void Veltrin::Upload() {
  int32_t interval_s = 0;
  int64_t max_report_size = 0;
  int64_t period_ms = 0;
  if (domain_manager_->settings_service()->GetReportConfig(&interval_s, &max_report_size)) {
    // Widened to 64 bits before multiplying so the milliseconds cannot overflow int32: 3,000,000 s
    // gives 3,000,000,000 ms.
    period_ms = static_cast<int64_t>(interval_s) * 1000;
  } else {
    std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
    if (!global) {
      VeltrinLog(kVltError, "vlt_record", "Global env has been released so failed to call Upload");
      return;
    }
    // Without settings the period is the global config's value, already in milliseconds.
    period_ms = global->config().report_interval_ms;
  }
  domain_manager_->record_service()->EnableUpload(static_cast<uint32_t>(period_ms));
}

void Veltrin::UploadNow() { domain_manager_->record_service()->UploadNow(); }

void Veltrin::OpenCloudMessage(int32_t interval_ms) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(*env_);
  if (!global) {
    VeltrinLog(kVltError, "vlt_record",
               "Global env has been released so failed to open cloud message");
    return;
  }
  // Any host containing "oversea" skips opening the service, and this is logged only at debug
  // level.
  if (global->host().find("oversea") != std::string::npos) {
    VeltrinLog(kVltDebug, "vlt_cldMsg", "Cloud Message Service isn't supported in overseas!");
    return;
  }
  domain_manager_->cloud_message_service()->Open(interval_ms);
}

void Veltrin::ReportLaunch() { domain_manager_->process_state_service()->ReportLaunch(); }

void Veltrin::ReportExit() { domain_manager_->process_state_service()->ReportExit(); }

void Veltrin::SetFilterContext(int types, const std::string& key, const std::string& value) {
  // Stored only in the instance's environment; unlike AddRecordContext, this pushes no config to
  // the record service.
  env_->SetContext(types, key, value);
}

void Veltrin::SetFilterMetric(int types, const std::string& key, double value) {
  env_->SetMetric(types, key, value);
}

// This and the upload calls below forward to the external upload service, moving the callbacks in.
void Veltrin::UploadTrskFiles(int64_t from, int64_t to, const std::string& scene, void* user_data,
                              ExternalUploadService::TrskResultCallback result,
                              ExternalUploadService::TrskDetailCallback detail) {
  domain_manager_->external_upload_service()->UploadTrskFiles(from, to, scene, user_data,
                                                              std::move(result), std::move(detail));
}

void Veltrin::EnableTrskUploadOnCrash() {
  domain_manager_->exception_service()->EnableTrskUploadOnCrash();
}

void Veltrin::UploadCrashFile(const std::string& dump_path, const CrashInfo& crash,
                              ExternalUploadService::FileDoneCallback done) {
  domain_manager_->external_upload_service()->UploadCrashFile(dump_path, crash, std::move(done));
}

void Veltrin::UploadCustomException(const CustomException& exception) {
  domain_manager_->external_upload_service()->RecordCustomException(exception);
}

void Veltrin::UploadCustomFile(const CustomFileUploadRequest& request) {
  domain_manager_->external_upload_service()->UploadCustomFile(request);
}

void Veltrin::UploadCustomFileWithCallback(const std::wstring& path,
                                           std::function<void(bool)> done) {
  domain_manager_->external_upload_service()->UploadCustomFile(path, std::move(done));
}

void Veltrin::UploadJankFile(const std::string& dump_path, const JankInfo& jank,
                             ExternalUploadService::FileDoneCallback done) {
  domain_manager_->external_upload_service()->UploadJankFile(dump_path, jank, std::move(done));
}

std::shared_ptr<Veltrin> GetOrCreateVeltrin(const std::string& key) {
  GuardedAccess<InstanceRegistry> registry(GetInstanceRegistry());
  // A failed guarded access means there is no registry, so nothing is created.
  if (!registry) return nullptr;
  // The environment is looked up before the creation mutex is taken; a key with no registered
  // environment yields null.
  std::shared_ptr<VeltrinEnv> env = GetEnv(key);
  if (!env) return nullptr;
  // Holding the creation mutex makes the find-then-insert atomic against other creators and
  // RemoveVeltrins, so two racing callers get the same instance.
  std::lock_guard<std::mutex> hold(CreationMutex());
  auto found = registry->find(key);
  // A key mapped to a null pointer counts as absent and is overwritten with a new instance.
  if (found != registry->end() && found->second) return found->second;
  auto instance = std::make_shared<Veltrin>(env);
  (*registry.get())[key] = instance;
  // Also registered with the settings manager under the environment's aid and the same key.
  SettingsManager::Get().RegisterInstance(env->aid(), key, instance);
  return instance;
}

std::vector<std::pair<std::string, std::shared_ptr<Veltrin>>> RemoveVeltrins(
    const std::string& prefix) {
  std::vector<std::pair<std::string, std::shared_ptr<Veltrin>>> removed;
  GuardedAccess<InstanceRegistry> registry(GetInstanceRegistry());
  if (!registry) return removed;
  std::lock_guard<std::mutex> hold(CreationMutex());
  for (auto it = registry->begin(); it != registry->end();) {
    // Null entries and keys without the prefix stay in the registry.
    if (!it->second || !KeyHasPrefix(it->first, prefix)) {
      ++it;
      continue;
    }
    VeltrinLog(kVltDebug, "vlt_", "Try to remove %s veltrin instance", it->first.c_str());
    // Moving the shared_ptr into the result keeps the instance alive, so erasing the entry does
    // not destroy it.
    removed.emplace_back(it->first, std::move(it->second));
    // erase returns the next iterator, so the loop does not increment after a removal.
    it = registry->erase(it);
  }
  return removed;
}

}  // namespace veltrin
