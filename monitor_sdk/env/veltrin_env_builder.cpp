/*
 * Collects settings into the base class's EnvConfig through chained setters that return this.
 * Build then copies them, with aid and instance name, into a new VeltrinEnv. Bad or null arguments
 * are logged or ignored and leave earlier values in place. Build can be called again, and later
 * setter calls do not change an env already built.
 */
#include "monitor_sdk/env/veltrin_env_builder.h"

#include <cerrno>
#include <cstdlib>

#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

VeltrinEnvBuilder::VeltrinEnvBuilder(int64_t aid, const char* instance_name)
    : aid_(aid),
      instance_name_(instance_name ? veltrin_base::Utf8ToUtf16(std::string(instance_name))
                                   : std::wstring()) {}

VeltrinEnvBuilder* VeltrinEnvBuilder::SetPid(const char* pid) {
  if (!pid) return this;
  if (!*pid) {
    VeltrinLog(kVltWarning, "vlt_env", "Empty pid parameter");
    return this;
  }
  char* end = nullptr;
  // strtoull sets errno only on failure, so a stale ERANGE must be cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(pid, &end, 10);
  // No digits leaves end at pid, and overflow sets ERANGE. Leading spaces, a sign and trailing
  // text are accepted, e.g. "  1234x" gives 1234.
  if (end == pid || errno == ERANGE) {
    VeltrinLog(kVltWarning, "vlt_env", "Wrong pid parameter: %s", pid);
    return this;
  }
  // Keeps the low 32 bits: 4294967297 becomes 1.
  config_->pid = static_cast<int32_t>(static_cast<uint32_t>(value));
  return this;
}

VeltrinEnvBuilder* VeltrinEnvBuilder::SetProcessType(const char* process_type) {
  config_->process_type =
      process_type ? veltrin_base::Utf8ToUtf16(std::string(process_type)) : std::wstring();
  return this;
}

VeltrinEnvBuilder* VeltrinEnvBuilder::AddRecordContext(const char* key, const char* value) {
  if (!key || !value) {
    VeltrinLog(kVltWarning, "vlt_env", "AddRecordContext passes nullptr");
    return this;
  }
  // A repeated key keeps the last value.
  config_->record_context[key] = value;
  return this;
}

VeltrinEnvBuilder* VeltrinEnvBuilder::AddCrashContext(const char* key, const char* value) {
  if (!key || !value) {
    VeltrinLog(kVltWarning, "vlt_env", "AddCrashContext passes nullptr");
    return this;
  }
  config_->crash_context[key] = value;
  return this;
}

VeltrinEnvBuilder* VeltrinEnvBuilder::SetExternalRecordUploader(ExternalRecordUploader* uploader) {
  config_->external_record_uploader = uploader;
  return this;
}

VeltrinEnvBuilder* VeltrinEnvBuilder::SetExternalCrashUploader(ExternalCrashUploader* uploader) {
  config_->external_crash_uploader = uploader;
  return this;
}

std::shared_ptr<VeltrinEnv> VeltrinEnvBuilder::Build() const {
  auto env = std::make_shared<VeltrinEnv>();
  env->aid_ = aid_;
  env->pid_ = config_->pid;
  env->process_type_ = config_->process_type;
  env->instance_name_ = instance_name_;
  env->record_context_ = config_->record_context;
  env->external_record_uploader_ = config_->external_record_uploader;
  env->external_crash_uploader_ = config_->external_crash_uploader;
  // Stored only when non-empty, under the crash type's name; GetContext returns an empty map
  // either way.
  if (!config_->crash_context.empty())
    env->contexts_[ExceptionTypeName(kCrashType)] = config_->crash_context;
  return env;
}

}  // namespace veltrin
