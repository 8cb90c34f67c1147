#include "monitor_sdk/settings/settings_service.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/settings/api_pattern_cost.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";
// The server's intervals are seconds; a wrong one must neither make a loop spin nor wait
// for ever.
constexpr int64_t kMaxIntervalSeconds = 86400;
// A batch is read whole into memory, its records and then its body, so the size that the
// service asks for (5 MB unless it says otherwise) is held to this.
constexpr int64_t kMaxReportSizeBytes = int64_t{20} << 20;

// ECMAScript, as the service writes them. __polynomial selects libstdc++'s breadth-first
// matcher, whose depth does not grow with the URL: the default depth-first one recurses
// once per character (about 2 MB of stack for 2,048 characters against (a|b)*c, past a
// Windows thread's 1 MiB); it refuses back-references, which it cannot follow. nosubs
// drops the capture states, through which that matcher would recurse once per group
// repetition ((){20000} would take 5 MB). A match needs no captures.
constexpr std::regex::flag_type kApiPatternFlags =
    std::regex::ECMAScript | std::regex::nosubs | std::regex_constants::__polynomial;

std::atomic<bool> g_long_url_logged{false};

const char* const kLogLevelNames[] = {"LOG_VERBOSE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                      "LOG_ERROR"};

struct MetricGroup {
  const char* setting;
  const char* metric;
};
const MetricGroup kMetricGroups[] = {{"cpu", "cpu_metrics"},
                                     {"process_memory", "process_memory_metrics"},
                                     {"disk_io", "disk_io_metrics"},
                                     {"disk_info", "disk_capacity_metrics"}};

int64_t UploadIntervalMs(int64_t seconds) {
  switch (seconds) {
    case 1: return 1000;
    case 15: return 15000;
    case 30: return 30000;
    default: return 10000;
  }
}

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

// A pattern that is too long, too large once compiled or does not compile is logged and
// left out. So is, in the list's order, every pattern past the budget of the list: one line
// counts them.
std::shared_ptr<const std::vector<std::regex>> CompileApiBlocklist(
    const std::vector<std::string>& patterns) {
  auto compiled = std::make_shared<std::vector<std::regex>>();
  uint64_t steps = 0;
  size_t left_out = 0;
  const std::string* first_left_out = nullptr;
  for (const std::string& pattern : patterns) {
    const ApiPatternCost cost = AssessApiPattern(pattern);
    if (!cost.refusal.empty()) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern.c_str(),
                 cost.refusal.c_str());
      continue;
    }
    if (left_out > 0 || cost.steps > kMaxApiBlocklistSteps - steps) {
      if (left_out++ == 0) first_left_out = &pattern;
      continue;
    }
    try {
      compiled->emplace_back(pattern, kApiPatternFlags);
      steps += cost.steps;
    } catch (const std::regex_error& error) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern.c_str(), error.what());
    }
  }
  if (left_out > 0) {
    VeltrinLog(kVltInfo, kTag,
               "api_blocklist: %llu patterns from %s on are left out, the list would take over "
               "%llu steps a url of %llu characters",
               static_cast<unsigned long long>(left_out), first_left_out->c_str(),
               static_cast<unsigned long long>(kMaxApiBlocklistSteps),
               static_cast<unsigned long long>(kMaxMatchedUrlLength));
  }
  return compiled;
}

}  // namespace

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

void SettingsService::ApplySettings(const Json::Value& settings) {
  if (const Json::Value* general = FindObject(settings, "general")) _ApplyGeneral(*general);
  if (const Json::Value* events = FindObject(settings, "custom_event_settings")) {
    _ApplyEventSettings(*events);
  }
  if (const Json::Value* logs = FindObject(settings, "custom_log_settings")) {
    _ApplyLogSettings(*logs);
  }
  if (const Json::Value* network = FindObject(settings, "network_monitor_settings")) {
    _ApplyNetworkSettings(*network);
  }
  if (const Json::Value* modules = FindObject(settings, "exception_modules")) {
    if (const Json::Value* matrix = FindObject(*modules, "memory_matrix_settings")) {
      _ApplyMemoryMatrix(*matrix);
    }
  }
  ExclusiveLockGuard hold(lock_);
  performance_ = ApplyPerformanceConf(settings, performance_.settings_interval_ms);
}

void SettingsService::_ApplyGeneral(const Json::Value& general) {
  const std::optional<int64_t> interval = ReadInt64(general, "report_interval");
  const int64_t megabytes = ReadInt64(general, "max_report_size").value_or(0);
  ExclusiveLockGuard hold(lock_);
  // A missing or non-positive interval would switch periodic uploads off or make them
  // spin; the previous one stays.
  if (interval && *interval > 0) {
    report_interval_s_ = static_cast<int32_t>(std::min(*interval, kMaxIntervalSeconds));
  }
  max_report_size_ = std::min(MegabytesToBytes(megabytes), kMaxReportSizeBytes);
  general_received_ = true;
}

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
    for (int level = 0; level < 5; ++level) {
      if (FindMember(*blocklist, kLogLevelNames[level])) blocked.insert(level);
    }
  }
  ExclusiveLockGuard hold(lock_);
  log_enabled_ = enabled;
  blocked_log_levels_ = std::move(blocked);
}

void SettingsService::_ApplyNetworkSettings(const Json::Value& network) {
  const bool enabled = ReadBool(network, "enable_open").value_or(false);
  std::vector<std::string> patterns;
  if (const Json::Value* blocklist = FindObject(network, "api_blocklist")) {
    patterns = blocklist->getMemberNames();
  }
  // Compiled with no lock held: queries and a release never wait for it.
  std::shared_ptr<const std::vector<std::regex>> compiled = CompileApiBlocklist(patterns);
  if (compiled_hook_) compiled_hook_();
  ExclusiveLockGuard hold(lock_);
  network_enabled_ = enabled;
  api_blocklist_ = std::move(compiled);
}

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

bool SettingsService::ShouldRecordEvent(const std::string& event_name) const {
  SharedLockGuard hold(lock_);
  if (!event_enabled_) return false;
  return FindMember(event_blocklist_, event_name.c_str()) == nullptr;
}

bool SettingsService::ShouldRecordLogLevel(int level) const {
  SharedLockGuard hold(lock_);
  return log_enabled_ && blocked_log_levels_.count(level) == 0;
}

bool SettingsService::ShouldMonitorApi(const std::string& url) const {
  std::shared_ptr<const std::vector<std::regex>> patterns;
  {
    SharedLockGuard hold(lock_);
    if (!network_enabled_) return false;
    patterns = api_blocklist_;
  }
  if (!patterns || patterns->empty()) return true;
  if (url.size() > kMaxMatchedUrlLength) {
    if (!g_long_url_logged.exchange(true)) {
      VeltrinLog(kVltInfo, kTag, "ShouldMonitorApi: a url of %llu characters is over %llu, not matched and recorded",
                 static_cast<unsigned long long>(url.size()),
                 static_cast<unsigned long long>(kMaxMatchedUrlLength));
    }
    return true;
  }
  try {
    for (const std::regex& expression : *patterns) {
      if (std::regex_match(url, expression)) return false;
    }
  } catch (const std::regex_error& error) {
    VeltrinLog(kVltInfo, kTag, "ShouldMonitorApi: match failed, %s", error.what());
  }
  return true;
}

bool SettingsService::GetMemoryMatrixConfig(MemoryMatrixConfig* out) const {
  SharedLockGuard hold(lock_);
  if (!memory_matrix_received_) return false;
  *out = memory_matrix_;
  return true;
}

void SettingsService::GetPerformanceConfig(int64_t* settings_interval_ms,
                                           std::map<std::string, MetricConfig>* metrics) const {
  SharedLockGuard hold(lock_);
  *settings_interval_ms = performance_.settings_interval_ms;
  *metrics = performance_.metrics;
}

}  // namespace veltrin
