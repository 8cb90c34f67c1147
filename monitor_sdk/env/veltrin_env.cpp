/*
 * Holds an SDK instance's context. Record context lives in one map under its own mutex, while
 * per-exception-type text contexts and numeric metrics are keyed by type name under a second
 * mutex. Setters take a bit set of types and write into each named type. Getters take one type and
 * copy its map out under the lock, and the JSON getters format those copies.
 */
#include "monitor_sdk/env/veltrin_env.h"

#include <json/json.h>

#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

// The four single bits SetContext and SetMetric test, so bits outside them, such as 16, are
// ignored.
const int kExceptionTypes[] = {kCrashType, kJankType, kGwpAsanType, kFullDumpType};

template <typename Map>
std::string MapJson(const Map& map) {
  // An empty map yields empty text rather than an empty JSON object.
  if (map.empty()) return std::string();
  Json::Value object(Json::objectValue);
  // Values become JSON strings for TextMap and numbers for MetricMap, e.g. key m with 1.5 gives
  // "m" : 1.5.
  for (const auto& entry : map) object[entry.first] = entry.second;
  return veltrin_base::StyledJson(object, veltrin_base::StyledJsonForm::kStyledString);
}

}  // namespace

const char* ExceptionTypeName(int type) {
  switch (type) {
    case kCrashType:
      return "crash_context";
    case kJankType:
      return "jank_context";
    case kGwpAsanType:
      return "gwpasan_context";
    case kFullDumpType:
      return "fulldmp_context";
    default:
      // Any combined or unknown value, such as 3, has no name.
      return nullptr;
  }
}

VeltrinEnv::~VeltrinEnv() {
  VeltrinLog(kVltInfo, "veltrin", "~VeltrinEnv, instance name: %s",
             veltrin_base::Utf16ToUtf8(instance_name_).c_str());
}

void VeltrinEnv::AddRecordContext(const char* key, const char* value) {
  if (!key || !value) {
    VeltrinLog(kVltWarning, "vlt_env", "AddRecordContext passes nullptr");
    return;
  }
  std::lock_guard<std::mutex> hold(record_context_mutex_);
  record_context_[key] = value;
}

TextMap VeltrinEnv::GetRecordContext() const {
  std::lock_guard<std::mutex> hold(record_context_mutex_);
  return record_context_;
}

void VeltrinEnv::SetContext(int types, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> hold(contexts_mutex_);
  for (int type : kExceptionTypes) {
    // With types 3, both crash_context and jank_context get the key, and an existing key is
    // overwritten.
    if (types & type) contexts_[ExceptionTypeName(type)][key] = value;
  }
}

void VeltrinEnv::SetMetric(int types, const std::string& key, double value) {
  std::lock_guard<std::mutex> hold(contexts_mutex_);
  for (int type : kExceptionTypes) {
    if (types & type) metrics_[ExceptionTypeName(type)][key] = value;
  }
}

TextMap VeltrinEnv::GetContext(int type) const {
  const char* name = ExceptionTypeName(type);
  if (!name) {
    VeltrinLog(kVltWarning, "vlt_env", "Invalid context type: %d when get context info", type);
    return TextMap();
  }
  std::lock_guard<std::mutex> hold(contexts_mutex_);
  auto found = contexts_.find(name);
  // A copy is returned, so callers read it without the lock; a type never set gives an empty map.
  return found == contexts_.end() ? TextMap() : found->second;
}

MetricMap VeltrinEnv::GetMetrics(int type) const {
  const char* name = ExceptionTypeName(type);
  if (!name) {
    VeltrinLog(kVltWarning, "vlt_env", "Invalid context type: %d when get context info", type);
    return MetricMap();
  }
  std::lock_guard<std::mutex> hold(contexts_mutex_);
  auto found = metrics_.find(name);
  return found == metrics_.end() ? MetricMap() : found->second;
}

std::string VeltrinEnv::GetContextJson(int type) const { return MapJson(GetContext(type)); }

std::string VeltrinEnv::GetMetricsJson(int type) const { return MapJson(GetMetrics(type)); }

}  // namespace veltrin
