#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/json.h>

#include "monitor_sdk/api/veltrin_global_env.h"

namespace veltrin {

class VeltrinEnv;

struct CrashInfo {
  int64_t crash_time = 0;
  std::string process_type;
  std::string app_version;
  std::string app_minor_version;
  std::string build_id;
  std::string session_id;
  std::string scene;
};

struct JankInfo {
  int64_t time = 0;
  std::string process_type;
  std::string app_version;
  std::string app_minor_version;
  std::string build_id;
  std::string session_id;
  std::string scene;
  int64_t thread_index = 0;
  std::string thread_name;
  int64_t duration = -1;
  int64_t delay_time = -1;
};

// The JSON text of each record the SDK stores and uploads, in the styled form (tab
// indentation, " : ", members in name order, UTF-8, no final newline). Empty text when
// the instance's global environment is gone.
std::string ConvertEventToBody(const VeltrinEnv& env, const std::string& event_name,
                               const std::string& metrics, const std::string& category,
                               const std::string& extra);
std::string ConvertCustomRecordToBody(const VeltrinEnv& env, const std::string& log_type,
                                      const std::string& data);
std::string ConvertLogToBody(const VeltrinEnv& env, const std::string& level,
                             const std::string& content, const std::string& category);

// What a record's body takes from the moment the record is made, so that the body can be
// written later, off the caller's thread, and still say what was true then.
struct RecordStamp {
  int64_t timestamp_ms = 0;
  std::shared_ptr<const GlobalEnvConfig> global;
};
// Nothing, with the error line naming caller, when the global environment is gone.
std::optional<RecordStamp> StampRecord(const VeltrinEnv& env, const char* caller);
std::string ConvertEventToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                               const std::string& event_name, const std::string& metrics,
                               const std::string& category, const std::string& extra);
// data: the caller's content, parsed; null leaves "customized_data" out.
std::string ConvertCustomRecordToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                                      const std::string& log_type, const Json::Value* data);
std::string ConvertLogToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                             const std::string& level, const std::string& content,
                             const std::string& category);
std::string ConvertNetworkToBody(const VeltrinEnv& env, const std::string& uri, int32_t status_code,
                                 const std::string& request_log);
std::string ConvertPcCrashToBody(const VeltrinEnv& env, const CrashInfo& crash);
std::string ConvertPerfMonitorRecordToBody(const VeltrinEnv& env, const std::string& event_name,
                                           const std::string& metrics, const std::string& category,
                                           const std::string& extra,
                                           const std::string& process_type);
// state 1 launch, 2 active, 3 exit; anything else gives empty text.
std::string ConvertProcessStateLogToBody(const VeltrinEnv& env, int state);
// The SDK's report on itself: reads no environment; escaped non-ASCII, final newline.
std::string ConvertSdkEventToBody(const std::string& event_name, const std::string& metrics,
                                  const std::string& category, const std::string& extra);

// How "category" and "extra" members are flattened to text.
std::string JsonValueToText(const Json::Value& value);

// Milliseconds since the Unix epoch for "timestamp"; nullptr restores the system clock.
void SetRecordClockForTesting(std::function<int64_t()> now);

}  // namespace veltrin
