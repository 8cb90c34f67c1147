/*
 * Turns a settings JSON object into one instance's switches and limits, which recording threads
 * read under a shared lock while the settings runner writes under an exclusive one. ApplySettings
 * looks up each known block and applies it through its own step. Each step runs inside an
 * out-of-memory guard, so a failing block keeps its values while the others still change. An
 * absent block also keeps its values, except the performance record, which is rebuilt from
 * defaults on every call. GetReportConfig and GetMemoryMatrixConfig answer false until their block
 * has arrived once.
 */
#include "monitor_sdk/settings/settings_service.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";
// The server's intervals are seconds; a wrong one must neither make a loop spin nor wait
// for ever.
constexpr int64_t kMaxIntervalSeconds = 86400;
// A batch is read whole into memory, its records and then its body, so the size that the
// service asks for (5 MB unless it says otherwise) is held to this.
constexpr int64_t kMaxReportSizeBytes = int64_t{20} << 20;

// Indexed by log level number: level 1 is looked up under "LOG_DEBUG".
const char* const kLogLevelNames[] = {"LOG_VERBOSE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                      "LOG_ERROR"};

struct MetricGroup {
  const char* setting;
  const char* metric;
};
// The constructor and ApplyPerformanceConf both walk this table, so the metrics map always holds
// exactly these four keys.
const MetricGroup kMetricGroups[] = {{"cpu", "cpu_metrics"},
                                     {"process_memory", "process_memory_metrics"},
                                     {"disk_io", "disk_io_metrics"},
                                     {"disk_info", "disk_capacity_metrics"}};

// Only 1, 15 and 30 seconds are taken as given. Any other count, 20 for example, yields 10000 ms.
int64_t UploadIntervalMs(int64_t seconds) {
  switch (seconds) {
    case 1: return 1000;
    case 15: return 15000;
    case 30: return 30000;
    default: return 10000;
  }
}

// A missing entry, or a member that ReadInt64 or ReadBool does not yield, takes the default. The
// tests show a value of 1e30 giving 100 s. SaturatingMultiply keeps a huge count from overflowing
// when it is turned into milliseconds.
MetricConfig ReadMetric(const Json::Value* entry) {
  MetricConfig metric;
  if (!entry) return metric;
  metric.enable = ReadBool(*entry, "enable").value_or(true);
  metric.collect_interval_ms = SaturatingMultiply(ReadInt64(*entry, "collect_interval").value_or(30), 1000);
  metric.aggregate_interval_ms =
      SaturatingMultiply(ReadInt64(*entry, "aggregate_interval").value_or(100), 1000);
  metric.upload_interval_ms = UploadIntervalMs(ReadInt64(*entry, "upload_interval").value_or(10));
  return metric;
}

// Megabytes to bytes, held at the int64 limits.
int64_t MegabytesToBytes(int64_t megabytes) { return SaturatingMultiply(megabytes, 1 << 20); }

}  // namespace

// A missing settings_conf counts as 1200 s, not as the previous interval. A positive count is
// capped at 86400 s, so 600 becomes 600000 ms and 4e15 becomes 86400000 ms. Zero or a negative
// count keeps previous_settings_interval_ms. A metric group that is absent gets its defaults back.
PerformanceConfig ApplyPerformanceConf(const Json::Value& settings,
                                       int64_t previous_settings_interval_ms) {
  PerformanceConfig config;
  const Json::Value* conf = FindObject(settings, "settings_conf");
  const int64_t seconds = conf ? ReadInt64(*conf, "settings_interval").value_or(1200) : 1200;
  config.settings_interval_ms =
      seconds > 0 ? std::min(seconds, kMaxIntervalSeconds) * 1000 : previous_settings_interval_ms;
  const Json::Value* performance = FindObject(settings, "performance_conf");
  for (const MetricGroup& group : kMetricGroups) {
    config.metrics[group.metric] =
        ReadMetric(performance ? FindObject(*performance, group.setting) : nullptr);
  }
  return config;
}

SettingsService::SettingsService() {
  for (const MetricGroup& group : kMetricGroups) performance_.metrics[group.metric] = MetricConfig();
}

// The vector is cleared first. A network block without an object api_blocklist therefore returns
// true with no patterns, and the empty list that gets compiled replaces the one in force.
bool ReadApiBlocklistPatterns(const Json::Value& settings, std::vector<std::string>* patterns) {
  patterns->clear();
  const Json::Value* network = FindObject(settings, "network_monitor_settings");
  if (!network) return false;
  if (const Json::Value* blocklist = FindObject(*network, "api_blocklist")) {
    *patterns = blocklist->getMemberNames();
  }
  return true;
}

// The list is compiled only when a network block is present. Otherwise null is passed and the
// current list stays.
void SettingsService::ApplySettings(const Json::Value& settings) {
  std::vector<std::string> patterns;
  ApplySettings(settings, ReadApiBlocklistPatterns(settings, &patterns)
                              ? CompileApiBlocklist(patterns)
                              : nullptr);
}

// Each step reads its JSON before taking the lock, so the exclusive hold covers only the
// assignments. Only std::bad_alloc is caught; any other exception leaves ApplySettings.
void SettingsService::ApplySettings(const Json::Value& settings,
                                    const std::shared_ptr<const ApiBlocklist>& api_blocklist) {
  // A block that cannot be read for want of memory keeps its values; the others go on.
  auto apply = [](const char* block, auto&& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      VeltrinLog(kVltWarning, kTag, "ApplySettings: out of memory applying %s; it keeps its values",
                 block);
    }
  };
  if (const Json::Value* general = FindObject(settings, "general")) {
    apply("general", [&] { _ApplyGeneral(*general); });
  }
  if (const Json::Value* events = FindObject(settings, "custom_event_settings")) {
    apply("custom_event_settings", [&] { _ApplyEventSettings(*events); });
  }
  if (const Json::Value* logs = FindObject(settings, "custom_log_settings")) {
    apply("custom_log_settings", [&] { _ApplyLogSettings(*logs); });
  }
  if (const Json::Value* network = FindObject(settings, "network_monitor_settings")) {
    apply("network_monitor_settings", [&] { _ApplyNetworkSettings(*network, api_blocklist); });
  }
  if (const Json::Value* modules = FindObject(settings, "exception_modules")) {
    if (const Json::Value* matrix = FindObject(*modules, "memory_matrix_settings")) {
      apply("memory_matrix_settings", [&] { _ApplyMemoryMatrix(*matrix); });
    }
  }
  // This step runs on every call, even without settings_conf. The previous interval is passed in
  // so that a non-positive settings_interval can keep it.
  apply("performance_conf", [&] {
    ExclusiveLockGuard hold(lock_);
    performance_ = ApplyPerformanceConf(settings, performance_.settings_interval_ms);
  });
}

// A missing max_report_size counts as 0 and sets the size to 0 bytes. A given one is capped at 20
// MB: 21 becomes 20971520. Negative values are not raised, so -1 becomes -1048576.
void SettingsService::_ApplyGeneral(const Json::Value& general) {
  const std::optional<int64_t> interval = ReadInt64(general, "report_interval");
  const int64_t megabytes = ReadInt64(general, "max_report_size").value_or(0);
  ExclusiveLockGuard hold(lock_);
  // A missing or non-positive interval would switch periodic uploads off or make them
  // spin; the previous one stays.
  if (interval && *interval > 0) {
    // The cast cannot overflow, since the value already lies between 1 and 86400.
    report_interval_s_ = static_cast<int32_t>(std::min(*interval, kMaxIntervalSeconds));
  }
  max_report_size_ = std::min(MegabytesToBytes(megabytes), kMaxReportSizeBytes);
  // This is set even when the interval was refused, so any general block makes GetReportConfig
  // answer true.
  general_received_ = true;
}

// A missing or non-boolean enable_open counts as false, so a block present without it switches
// event recording off. A blocklist that is not an object is replaced by an empty value, which
// blocks nothing.
void SettingsService::_ApplyEventSettings(const Json::Value& events) {
  const bool enabled = ReadBool(events, "enable_open").value_or(false);
  const Json::Value* blocklist = FindObject(events, "event_blocklist");
  ExclusiveLockGuard hold(lock_);
  event_enabled_ = enabled;
  event_blocklist_ = blocklist ? *blocklist : Json::Value();
}

void SettingsService::_ApplyLogSettings(const Json::Value& logs) {
  const bool enabled = ReadBool(logs, "enable_open").value_or(false);
  std::set<int> blocked;
  if (const Json::Value* blocklist = FindObject(logs, "log_level_blocklist")) {
    // Only these five levels can be blocked. The set is replaced whole, so levels named in an
    // earlier update come unblocked again.
    for (int level = 0; level < 5; ++level) {
      if (FindMember(*blocklist, kLogLevelNames[level])) blocked.insert(level);
    }
  }
  ExclusiveLockGuard hold(lock_);
  log_enabled_ = enabled;
  blocked_log_levels_ = std::move(blocked);
}

void SettingsService::_ApplyNetworkSettings(
    const Json::Value& network, const std::shared_ptr<const ApiBlocklist>& api_blocklist) {
  const bool enabled = ReadBool(network, "enable_open").value_or(false);
  ExclusiveLockGuard hold(lock_);
  network_enabled_ = enabled;
  // A null list keeps the one in force, but the enable switch is still updated.
  if (api_blocklist) api_blocklist_ = api_blocklist;
}

// Each member changes only when it reads as its type, so "9" or -1 leave the default. The received
// flag is set even for an empty object.
void SettingsService::_ApplyMemoryMatrix(const Json::Value& matrix) {
  ExclusiveLockGuard hold(lock_);
  if (auto value = ReadBool(matrix, "enable_open")) memory_matrix_.enable_open = *value;
  if (auto value = ReadUInt64(matrix, "min_stack_upload")) memory_matrix_.min_stack_upload = *value;
  if (auto value = ReadUInt64(matrix, "max_stack_depth")) memory_matrix_.max_stack_depth = *value;
  if (auto value = ReadUInt64(matrix, "skip_max_stack_depth")) {
    memory_matrix_.skip_max_stack_depth = *value;
  }
  if (auto value = ReadUInt64(matrix, "skip_min_malloc_size")) {
    memory_matrix_.skip_min_malloc_size = *value;
  }
  memory_matrix_received_ = true;
}

bool SettingsService::GetReportConfig(int32_t* report_interval_s,
                                      int64_t* max_report_size) const {
  SharedLockGuard hold(lock_);
  if (!general_received_) return false;
  *report_interval_s = report_interval_s_;
  *max_report_size = max_report_size_;
  return true;
}

// When events are disabled every name is refused. Otherwise a name is refused only when the
// blocklist has it as a member.
bool SettingsService::ShouldRecordEvent(const std::string& event_name) const {
  SharedLockGuard hold(lock_);
  if (!event_enabled_) return false;
  return FindMember(event_blocklist_, event_name.c_str()) == nullptr;
}

bool SettingsService::ShouldRecordLogLevel(int level) const {
  SharedLockGuard hold(lock_);
  return log_enabled_ && blocked_log_levels_.count(level) == 0;
}

// The list's pointer is copied under the lock and matched outside it, so a long match never holds
// up ApplySettings. With no list, every URL is monitored.
bool SettingsService::ShouldMonitorApi(const std::string& url) const {
  std::shared_ptr<const ApiBlocklist> blocklist;
  {
    SharedLockGuard hold(lock_);
    if (!network_enabled_) return false;
    blocklist = api_blocklist_;
  }
  return !blocklist || !blocklist->Matches(url);
}

bool SettingsService::GetMemoryMatrixConfig(MemoryMatrixConfig* out) const {
  SharedLockGuard hold(lock_);
  if (!memory_matrix_received_) return false;
  *out = memory_matrix_;
  return true;
}

// The whole map is copied while the shared lock is held, so the caller gets one consistent record.
void SettingsService::GetPerformanceConfig(int64_t* settings_interval_ms,
                                           std::map<std::string, MetricConfig>* metrics) const {
  SharedLockGuard hold(lock_);
  *settings_interval_ms = performance_.settings_interval_ms;
  *metrics = performance_.metrics;
}

}  // namespace veltrin
