#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "monitor_sdk/base/process_state.h"

namespace veltrin {

class ExternalRecordUploader;
class ExternalCrashUploader;

using veltrin_base::TextMap;
using MetricMap = std::map<std::string, double>;

// Exception types are bits of a set.
enum ExceptionType {
  kCrashType = 1,
  kJankType = 2,
  kGwpAsanType = 4,
  kFullDumpType = 8,
};

// One SDK instance's description: made by VeltrinEnvBuilder::Build, always held by
// shared pointer.
class VeltrinEnv {
 public:
  VeltrinEnv() = default;
  VeltrinEnv(const VeltrinEnv&) = delete;
  VeltrinEnv& operator=(const VeltrinEnv&) = delete;
  virtual ~VeltrinEnv();

  int64_t aid() const { return aid_; }
  int32_t pid() const { return pid_; }
  const std::wstring& instance_name() const { return instance_name_; }
  const std::wstring& process_type() const { return process_type_; }
  ExternalRecordUploader* external_record_uploader() const { return external_record_uploader_; }
  ExternalCrashUploader* external_crash_uploader() const { return external_crash_uploader_; }

  // The application adds keys on its threads while settings updates read the map on the
  // settings runner, so both go through a lock.
  void AddRecordContext(const char* key, const char* value);
  TextMap GetRecordContext() const;

  void SetContext(int types, const std::string& key, const std::string& value);
  void SetMetric(int types, const std::string& key, double value);
  // type is exactly one of 1, 2, 4, 8.
  TextMap GetContext(int type) const;
  MetricMap GetMetrics(int type) const;
  // Styled JSON object text, or empty text for an empty map.
  std::string GetContextJson(int type) const;
  std::string GetMetricsJson(int type) const;

 private:
  friend class VeltrinEnvBuilder;

  int64_t aid_ = -1;
  int32_t pid_ = 0;
  std::wstring instance_name_;
  std::wstring process_type_;
  ExternalRecordUploader* external_record_uploader_ = nullptr;
  ExternalCrashUploader* external_crash_uploader_ = nullptr;
  mutable std::mutex record_context_mutex_;
  TextMap record_context_;
  mutable std::mutex contexts_mutex_;
  std::map<std::string, TextMap> contexts_;
  std::map<std::string, MetricMap> metrics_;
};

// The type's name, or nullptr when type is not exactly one exception type.
const char* ExceptionTypeName(int type);

}  // namespace veltrin
