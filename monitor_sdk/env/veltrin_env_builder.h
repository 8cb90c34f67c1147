/*
 * Builder types for VeltrinEnv. The base owns a heap EnvConfig that setters fill, and the derived
 * builder adds aid and instance name, fixed at construction.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/network/external_uploaders.h"

namespace veltrin {

// Values Build copies into each VeltrinEnv; pid stays 0 unless SetPid parses one.
struct EnvConfig {
  int32_t pid = 0;
  std::wstring process_type;
  TextMap record_context;
  TextMap crash_context;
  // Not owned; Build copies only the pointers.
  ExternalRecordUploader* external_record_uploader = nullptr;
  ExternalCrashUploader* external_crash_uploader = nullptr;
};

class VeltrinEnvBuilderBase {
 public:
  VeltrinEnvBuilderBase() : config_(new EnvConfig()) {}
  VeltrinEnvBuilderBase(const VeltrinEnvBuilderBase&) = delete;
  VeltrinEnvBuilderBase& operator=(const VeltrinEnvBuilderBase&) = delete;
  virtual ~VeltrinEnvBuilderBase() = default;

  // Lets callers and tests read what the setters stored.
  const EnvConfig& config() const { return *config_; }

 protected:
  // Never null: made in the constructor, and the class can be neither copied nor moved.
  std::unique_ptr<EnvConfig> config_;
};

class VeltrinEnvBuilder : public VeltrinEnvBuilderBase {
 public:
  // name is UTF-8.
  VeltrinEnvBuilder(int64_t aid, const char* instance_name);
  ~VeltrinEnvBuilder() override = default;

  int64_t aid() const { return aid_; }
  const std::wstring& instance_name() const { return instance_name_; }

  // Decimal text; null changes nothing.
  VeltrinEnvBuilder* SetPid(const char* pid);
  VeltrinEnvBuilder* SetProcessType(const char* process_type);
  VeltrinEnvBuilder* AddRecordContext(const char* key, const char* value);
  VeltrinEnvBuilder* AddCrashContext(const char* key, const char* value);
  // Owned by the application; they must outlive every instance built from here.
  VeltrinEnvBuilder* SetExternalRecordUploader(ExternalRecordUploader* uploader);
  VeltrinEnvBuilder* SetExternalCrashUploader(ExternalCrashUploader* uploader);

  std::shared_ptr<VeltrinEnv> Build() const;

 private:
  int64_t aid_;
  // UTF-16 conversion of the name given to the constructor; empty for null.
  std::wstring instance_name_;
};

}  // namespace veltrin
