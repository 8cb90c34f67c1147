#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor_sdk/env/rw_lock.h"
#include "monitor_sdk/settings/api_blocklist.h"

namespace veltrin {

struct MemoryMatrixConfig {
  bool enable_open = false;
  uint64_t min_stack_upload = 131072;
  uint64_t max_stack_depth = 16;
  uint64_t skip_max_stack_depth = 2;
  uint64_t skip_min_malloc_size = 0;
};

struct MetricConfig {
  bool enable = true;
  int64_t collect_interval_ms = 30000;
  int64_t aggregate_interval_ms = 100000;
  int64_t upload_interval_ms = 10000;
};

struct PerformanceConfig {
  int64_t settings_interval_ms = 5000;
  // Keyed "cpu_metrics", "process_memory_metrics", "disk_io_metrics",
  // "disk_capacity_metrics".
  std::map<std::string, MetricConfig> metrics;
};

// The performance record that a settings object gives.
PerformanceConfig ApplyPerformanceConf(const Json::Value& settings,
                                       int64_t previous_settings_interval_ms);

// The member names of settings' network_monitor_settings.api_blocklist (none when it is
// missing); false when settings have no network_monitor_settings object, whose list then
// stays as it is.
bool ReadApiBlocklistPatterns(const Json::Value& settings, std::vector<std::string>* patterns);

// One instance's copy of the server settings: what its recorders may record and how it
// reports. Queries come from recording threads, updates from the settings runner.
class SettingsService {
 public:
  SettingsService();
  SettingsService(const SettingsService&) = delete;
  SettingsService& operator=(const SettingsService&) = delete;
  virtual ~SettingsService() = default;

  // Blocks whose object is missing (or not an object) keep their values. Memory running
  // out while a block is read is logged, and that block keeps its values.
  void ApplySettings(const Json::Value& settings);
  // The same, with the api_blocklist of settings compiled already (null: not compiled, the
  // list in force stays): the settings worker compiles it once for all its instances.
  void ApplySettings(const Json::Value& settings,
                     const std::shared_ptr<const ApiBlocklist>& api_blocklist);

  // False, outputs untouched, until a "general" object has arrived.
  bool GetReportConfig(int32_t* report_interval_s, int64_t* max_report_size) const;
  bool ShouldRecordEvent(const std::string& event_name) const;
  bool ShouldRecordLogLevel(int level) const;
  // Runs on the caller's thread, often the host's: the patterns were compiled when the
  // settings came, and a match takes time linear in the URL and waits for no other caller.
  bool ShouldMonitorApi(const std::string& url) const;
  bool GetMemoryMatrixConfig(MemoryMatrixConfig* out) const;
  void GetPerformanceConfig(int64_t* settings_interval_ms,
                            std::map<std::string, MetricConfig>* metrics) const;

 private:
  void _ApplyGeneral(const Json::Value& general);
  void _ApplyEventSettings(const Json::Value& events);
  void _ApplyLogSettings(const Json::Value& logs);
  void _ApplyNetworkSettings(const Json::Value& network,
                             const std::shared_ptr<const ApiBlocklist>& api_blocklist);
  void _ApplyMemoryMatrix(const Json::Value& matrix);

  mutable RwLock lock_;
  int32_t report_interval_s_ = 60;
  int64_t max_report_size_ = 5 << 20;
  bool general_received_ = false;
  bool event_enabled_ = true;
  Json::Value event_blocklist_;
  bool log_enabled_ = true;
  std::set<int> blocked_log_levels_;
  bool network_enabled_ = true;
  // Shared with the matches in progress, so that applying new settings never waits for them.
  std::shared_ptr<const ApiBlocklist> api_blocklist_;
  MemoryMatrixConfig memory_matrix_;
  bool memory_matrix_received_ = false;
  PerformanceConfig performance_;
};

}  // namespace veltrin
