/*
 * Builds the JSON text of each record kind from the caller's strings and the instance's global
 * environment. Event, custom and log bodies are written by StyledBodyWriter from a RecordStamp,
 * which holds a time and a configuration snapshot taken when the record was made; their short
 * overloads stamp at the time of the call. Network, crash, performance and process-state bodies
 * are built as a Json::Value from the current configuration and written in the UTF-8 styled form.
 * The SDK event needs no environment and uses the escaped styled form. Caller text meant as JSON
 * is parsed; text that does not parse is left out, and the writer-based bodies flatten "category"
 * and "extra" into text values.
 */
#include "monitor_sdk/records/record_bodies.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/records/styled_body_writer.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/state/system_info.h"
#include "monitor_sdk/util/json_reads.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

// Empty until a test sets it. As a function-local static, it exists on first use whatever the
// order of static initialization.
std::function<int64_t()>& ClockHook() {
  static std::function<int64_t()> hook;
  return hook;
}

Json::Int64 Now() {
  const auto& hook = ClockHook();
  // Any set hook wins over the system clock. Both give milliseconds since the Unix epoch.
  return static_cast<Json::Int64>(hook ? hook() : UnixMilliseconds());
}

// Empty text is never parsed; text after the first complete value is ignored.
bool ParseText(const std::string& text, Json::Value* out) {
  return !text.empty() && ParseJsonText(text, out);
}

// A non-object comes back unchanged. Each member of an object becomes text: {"n":3,"a":[1,true]}
// gives {"n":"3","a":"[1, true]"}.
Json::Value Flattened(const Json::Value& value) {
  if (!value.isObject()) return value;
  Json::Value out(Json::objectValue);
  for (const std::string& name : value.getMemberNames()) out[name] = JsonValueToText(value[name]);
  return out;
}

void SetParsed(Json::Value* body, const char* name, const std::string& text, bool flatten) {
  Json::Value parsed;
  // Text that does not parse leaves the member absent, not null.
  if (ParseText(text, &parsed)) (*body)[name] = flatten ? Flattened(parsed) : parsed;
}

void AddParsed(StyledBodyWriter* body, const char* name, const std::string& text, bool flatten) {
  Json::Value parsed;
  if (!ParseText(text, &parsed)) return;
  if (flatten) {
    // JsonValueToText is handed to the writer, which applies it to the parsed value's members.
    body->AddTexts(name, parsed, &JsonValueToText);
  } else {
    body->AddValue(name, parsed);
  }
}

std::string Styled(const Json::Value& body) {
  return veltrin_base::StyledJson(body, veltrin_base::StyledJsonForm::kUtf8);
}

// Null, with the error line, when the global environment is gone.
std::shared_ptr<VeltrinGlobalEnv> GlobalFor(const VeltrinEnv& env, const char* caller) {
  // The returned pointer keeps the global environment alive while the body is built.
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(env);
  if (!global) {
    VeltrinLog(kVltError, "vlt_proto", "Global env has been released so failed to call %s", caller);
  }
  return global;
}

// Takes its four members from the configuration passed in. The writer variant below writes the
// same four from a stamp's snapshot.
void SetVersionMembers(Json::Value* body, const GlobalEnvConfig& config) {
  (*body)["app_version"] = config.app_version;
  (*body)["app_minor_version"] = config.app_minor_version;
  (*body)["build_id"] = config.build_id;
  (*body)["session_id"] = config.session_id;
}

void AddVersionMembers(StyledBodyWriter* body, const GlobalEnvConfig& config) {
  body->AddString("app_version", config.app_version);
  body->AddString("app_minor_version", config.app_minor_version);
  body->AddString("build_id", config.build_id);
  body->AddString("session_id", config.session_id);
}

// The environment keeps the process type in UTF-16; bodies carry UTF-8.
std::string ProcessType(const VeltrinEnv& env) {
  return veltrin_base::Utf16ToUtf8(env.process_type());
}

}  // namespace

std::string JsonValueToText(const Json::Value& value) {
  // Strings come out unquoted and null comes out empty. Arrays become "[1, 2]" and objects "{a:
  // 1}", nesting by recursion.
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::intValue:
      return std::to_string(value.asLargestInt());
    case Json::uintValue:
      return std::to_string(value.asLargestUInt());
    case Json::realValue: {
      char text[64];
      // 17 significant digits keep a double's exact value: 0.1 gives "0.10000000000000001". The 64
      // bytes hold any such number.
      std::snprintf(text, sizeof(text), "%.*g", 17, value.asDouble());
      std::string out(text);
      // A real with no point or exponent gets ".0", so 3.0 reads "3.0" and not like the integer 3;
      // "1e+20" is left as is.
      if (out.find('.') == std::string::npos && out.find('e') == std::string::npos) out += ".0";
      return out;
    }
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::arrayValue: {
      std::string out = "[";
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonValueToText(value[i]);
      }
      return out + "]";
    }
    case Json::objectValue: {
      std::string out = "{";
      bool first = true;
      for (const std::string& name : value.getMemberNames()) {
        if (!first) out += ", ";
        first = false;
        out += name + ": " + JsonValueToText(value[name]);
      }
      return out + "}";
    }
  }
  // Reached only for a type outside the cases above.
  VeltrinLog(kVltDebug, "vlt_protocol", "ERROR: Convert value of Json to string type error");
  return veltrin_base::StyledJson(value, veltrin_base::StyledJsonForm::kStyledString);
}

// Moving in an empty function clears the hook, and Now falls back to UnixMilliseconds.
void SetRecordClockForTesting(std::function<int64_t()> now) { ClockHook() = std::move(now); }

std::optional<RecordStamp> StampRecord(const VeltrinEnv& env, const char* caller) {
  auto global = GlobalFor(env, caller);
  if (!global) return std::nullopt;
  // The snapshot is shared, so later configuration changes do not reach this record's body.
  return RecordStamp{Now(), global->snapshot()};
}

std::string ConvertEventToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                               const std::string& event_name, const std::string& metrics,
                               const std::string& category, const std::string& extra) {
  StyledBodyWriter body;
  // Category and extra are flattened to texts, while metrics keep their parsed types, so numbers
  // stay numbers.
  AddParsed(&body, "category", category, true);
  AddParsed(&body, "metrics", metrics, false);
  AddParsed(&body, "extra", extra, true);
  body.AddString("event_name", event_name);
  body.AddString("log_type", "flexible");
  body.AddInt("timestamp", stamp.timestamp_ms);
  // The version members come from the stamp's snapshot, not from the configuration at writing
  // time.
  AddVersionMembers(&body, *stamp.global);
  body.AddString("process_type", ProcessType(env));
  return body.Finish();
}

std::string ConvertEventToBody(const VeltrinEnv& env, const std::string& event_name,
                               const std::string& metrics, const std::string& category,
                               const std::string& extra) {
  // Stamps at the time of the call; empty text when the global environment is gone.
  std::optional<RecordStamp> stamp = StampRecord(env, "ConvertEventToBody");
  return stamp ? ConvertEventToBody(env, *stamp, event_name, metrics, category, extra)
               : std::string();
}

std::string ConvertCustomRecordToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                                      const std::string& log_type, const Json::Value* data) {
  StyledBodyWriter body;
  // The data is added as parsed, not flattened.
  if (data) body.AddValue("customized_data", *data);
  AddVersionMembers(&body, *stamp.global);
  body.AddString("log_type", log_type);
  body.AddInt("timestamp", stamp.timestamp_ms);
  body.AddString("process_type", ProcessType(env));
  return body.Finish();
}

std::string ConvertCustomRecordToBody(const VeltrinEnv& env, const std::string& log_type,
                                      const std::string& data) {
  std::optional<RecordStamp> stamp = StampRecord(env, "ConvertCustomRecordToBody");
  if (!stamp) return std::string();
  Json::Value parsed;
  // Data that is empty or does not parse still makes a record, only without "customized_data".
  return ConvertCustomRecordToBody(env, *stamp, log_type,
                                   ParseText(data, &parsed) ? &parsed : nullptr);
}

std::string ConvertLogToBody(const VeltrinEnv& env, const RecordStamp& stamp,
                             const std::string& level, const std::string& content,
                             const std::string& category) {
  StyledBodyWriter body;
  AddParsed(&body, "category", category, true);
  AddVersionMembers(&body, *stamp.global);
  // The content is kept as plain text and is never parsed.
  body.AddString("log_content", content);
  body.AddString("log_level", level);
  body.AddString("log_type", "log");
  body.AddInt("timestamp", stamp.timestamp_ms);
  body.AddString("process_type", ProcessType(env));
  return body.Finish();
}

std::string ConvertLogToBody(const VeltrinEnv& env, const std::string& level,
                             const std::string& content, const std::string& category) {
  std::optional<RecordStamp> stamp = StampRecord(env, "ConvertLogToBody");
  return stamp ? ConvertLogToBody(env, *stamp, level, content, category) : std::string();
}

std::string ConvertNetworkToBody(const VeltrinEnv& env, const std::string& uri, int32_t status_code,
                                 const std::string& request_log) {
  auto global = GlobalFor(env, "ConvertNetworkToBody");
  if (!global) return std::string();
  Json::Value body(Json::objectValue);
  body["uri"] = uri;
  body["status_code"] = status_code;
  Json::Value parsed;
  // Parsing only decides whether the log goes in. The member holds the original text, not the
  // parsed value.
  if (ParseText(request_log, &parsed)) body["request_log"] = request_log;
  body["log_type"] = "api_all";
  body["timestamp"] = Now();
  // Read from the current configuration at conversion time; there is no stamp here.
  SetVersionMembers(&body, global->config());
  body["process_type"] = ProcessType(env);
  return Styled(body);
}

std::string ConvertPcCrashToBody(const VeltrinEnv& env, const CrashInfo& crash) {
  auto global = GlobalFor(env, "ConvertPcCrashToBody");
  if (!global) return std::string();
  // One copy is taken, so every member comes from a single reading of the configuration.
  const GlobalEnvConfig config = global->config();
  Json::Value body(Json::objectValue);
  body["aid"] = static_cast<Json::Int64>(env.aid());
  body["os"] = "windows";
  body["user_id"] = config.user_id;
  body["device_id"] = config.device_id;
  body["channel"] = config.channel;
  body["veltrin_version"] = GetSdkVersionText();
  body["os_version"] = config.os_version;
  body["log_type"] = "pc_crash";
  // Time and version members come from the crash record, so they describe the process that crashed
  // rather than this one.
  body["timestamp"] = static_cast<Json::Int64>(crash.crash_time);
  body["process_type"] = crash.process_type;
  body["app_version"] = crash.app_version;
  body["app_minor_version"] = crash.app_minor_version;
  body["build_id"] = crash.build_id;
  body["session_id"] = crash.session_id;
  body["scene"] = crash.scene;
  body["context"] = env.GetContextJson(kCrashType);
  body["metrics"] = env.GetMetricsJson(kCrashType);
  body["extra_context"] = veltrin_base::GetGlobalContextJson(veltrin_base::kCrashContext);
  // The hardware names are read from this machine at conversion time.
  body["device_model"] = GetSystemProductName();
  body["cpu_model"] = GetCpuName();
  body["gpu_model"] = GetGpuName();
  return Styled(body);
}

std::string ConvertPerfMonitorRecordToBody(const VeltrinEnv& env, const std::string& event_name,
                                           const std::string& metrics, const std::string& category,
                                           const std::string& extra,
                                           const std::string& process_type) {
  auto global = GlobalFor(env, "ConvertPerfMonitorRecordToBody");
  if (!global) return std::string();
  Json::Value body(Json::objectValue);
  // Unlike the event body, category and extra keep their parsed types here.
  SetParsed(&body, "category", category, false);
  SetParsed(&body, "metrics", metrics, false);
  SetParsed(&body, "extra", extra, false);
  SetVersionMembers(&body, global->config());
  body["event_name"] = event_name;
  body["log_type"] = "performance";
  body["timestamp"] = Now();
  // The process type is the caller's argument, not the environment's.
  body["process_type"] = process_type;
  return Styled(body);
}

std::string ConvertProcessStateLogToBody(const VeltrinEnv& env, int state) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(env);
  // The environment is checked before the state, so a bad state with no environment logs only this
  // error.
  if (!global) {
    VeltrinLog(kVltError, "vlt_protocol", "ConvertProcessStateLogToBody without global env");
    return std::string();
  }
  const char* log_type = state == 1 ? "launch" : state == 2 ? "active" : state == 3 ? "exit" : nullptr;
  if (!log_type) {
    VeltrinLog(kVltInfo, "vlt_protocol", "ConvertProcessStateLogToBody meets impossible case");
    return std::string();
  }
  Json::Value body(Json::objectValue);
  SetVersionMembers(&body, global->config());
  body["log_type"] = log_type;
  body["timestamp"] = Now();
  body["process_type"] = ProcessType(env);
  return Styled(body);
}

std::string ConvertSdkEventToBody(const std::string& event_name, const std::string& metrics,
                                  const std::string& category, const std::string& extra) {
  // No version members are added and the process type is fixed, since no environment is read.
  Json::Value body(Json::objectValue);
  SetParsed(&body, "category", category, false);
  SetParsed(&body, "metrics", metrics, false);
  SetParsed(&body, "extra", extra, false);
  body["event_name"] = event_name;
  body["log_type"] = "flexible";
  body["timestamp"] = Now();
  body["process_type"] = "Veltrin";
  // The escaped styled form here differs from the UTF-8 form that Styled gives the other
  // Json::Value bodies.
  return veltrin_base::StyledJson(body, veltrin_base::StyledJsonForm::kStyledString);
}

}  // namespace veltrin
