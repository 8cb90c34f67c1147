/*
 * Turns one SDK instance's identity and settings into the text parts for each kind of multipart
 * upload, in the form FormDataProvider::SetFields takes. Each builder bound to an instance first
 * resolves the global environment through GlobalFor and returns an empty string when it is gone.
 * Otherwise it reads one copy of the config and combines it with the instance's aid, plus context
 * and metrics JSON for crashes and janks. The map-based builders emit parts sorted by name, and
 * the FormFields ones in the order written. The instance crash builder fills a PcCrashFormRecord
 * and hands it to the record overload, so both paths emit the same fields.
 */
#include "monitor_sdk/network/form_field_sets.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/env/veltrin_env.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/state/system_info.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

namespace {

// The caller's name appears only in the log line written when the global environment has been
// released; the null pointer is passed on to the caller.
std::shared_ptr<VeltrinGlobalEnv> GlobalFor(const VeltrinEnv& env, const char* caller) {
  std::shared_ptr<VeltrinGlobalEnv> global = GetGlobalEnv(env);
  if (!global) {
    veltrin_base::VeltrinLog(veltrin_base::kVltError, "vlt_proto",
                             "Global env has been released so failed to call %s", caller);
  }
  return global;
}

}  // namespace

std::string BuildFileCommonFormBody(const VeltrinEnv& env) {
  auto global = GlobalFor(env, "BuildFileCommonFormBody");
  if (!global) return std::string();
  // All values come from this one local copy of the config.
  const GlobalEnvConfig config = global->config();
  // Sorted by the map into aid, channel, device_id, os, user_id; an empty user_id or channel goes
  // out as one blank.
  return WriteFormTextParts(std::map<std::string, std::string>{{"aid", std::to_string(env.aid())},
                                                               {"user_id", config.user_id},
                                                               {"device_id", config.device_id},
                                                               {"channel", config.channel},
                                                               {"os", "pc"}});
}

std::string BuildMemoryMatrixFormBody(const VeltrinEnv& env) {
  auto global = GlobalFor(env, "BuildMemoryMatrixFormBody");
  if (!global) return std::string();
  const GlobalEnvConfig config = global->config();
  // Sent in name order, aid first and veltrin_version last.
  return WriteFormTextParts(std::map<std::string, std::string>{
      {"aid", std::to_string(env.aid())},
      {"user_id", config.user_id},
      {"device_id", config.device_id},
      {"log_type", "pc_matrix"},
      {"os", "windows"},
      {"os_version", GetOsVersionText()},
      {"veltrin_version", GetSdkVersionText()}});
}

std::string GeneratePcCrashInfoFormBody(const VeltrinEnv& env, const CrashInfo& crash) {
  auto global = GlobalFor(env, "GeneratePcCrashInfoFormBody");
  if (!global) return std::string();
  const GlobalEnvConfig config = global->config();
  PcCrashFormRecord record;
  record.aid = env.aid();
  record.device_id = config.device_id;
  record.user_id = config.user_id;
  record.channel = config.channel;
  // os_version is taken from the config rather than queried here.
  record.os_version = config.os_version;
  record.crash = crash;
  record.context = env.GetContextJson(kCrashType);
  // extra_context comes from the global context store, while context and metrics come from env.
  record.extra_context = veltrin_base::GetGlobalContextJson(veltrin_base::kCrashContext);
  record.metrics = env.GetMetricsJson(kCrashType);
  record.device_model = GetSystemProductName();
  record.cpu_model = GetCpuName();
  record.gpu_model = GetGpuName();
  // Overload resolution picks the record version, so a caller that holds a PcCrashFormRecord
  // without an instance gets the same form.
  return GeneratePcCrashInfoFormBody(record);
}

std::string GeneratePcCrashInfoFormBody(const PcCrashFormRecord& record) {
  const CrashInfo& crash = record.crash;
  // FormFields keeps this order in the body; resource_monitor is always empty and so always sent
  // as one blank.
  return WriteFormTextParts(FormFields{
      {"aid", std::to_string(record.aid)},
      {"device_id", record.device_id},
      {"user_id", record.user_id},
      {"app_version", crash.app_version},
      {"app_minor_version", crash.app_minor_version},
      {"timestamp", std::to_string(crash.crash_time)},
      {"process_type", crash.process_type},
      {"channel", record.channel},
      {"scene", crash.scene},
      {"build_id", crash.build_id},
      {"session_id", crash.session_id},
      {"context", record.context},
      {"extra_context", record.extra_context},
      {"metrics", record.metrics},
      {"log_type", "pc_crash"},
      {"os", "windows"},
      {"os_version", record.os_version},
      {"veltrin_version", GetSdkVersionText()},
      {"device_model", record.device_model},
      {"cpu_model", record.cpu_model},
      {"gpu_model", record.gpu_model},
      {"resource_monitor", ""}});
}

std::string GeneratePcJankInfoFormBody(const VeltrinEnv& env, const JankInfo& jank) {
  auto global = GlobalFor(env, "GeneratePcJankInfoFormBody");
  if (!global) return std::string();
  const GlobalEnvConfig config = global->config();
  // Unlike the crash form, this one queries the device, CPU and GPU names directly on each call
  // and takes os_version from the config.
  return WriteFormTextParts(FormFields{
      {"aid", std::to_string(env.aid())},
      {"app_version", jank.app_version},
      {"app_minor_version", jank.app_minor_version},
      {"build_id", jank.build_id},
      {"session_id", jank.session_id},
      {"channel", config.channel},
      {"scene", jank.scene},
      {"device_id", config.device_id},
      {"log_type", "pc_jank"},
      {"os", "windows"},
      {"os_version", config.os_version},
      {"process_type", jank.process_type},
      {"timestamp", std::to_string(jank.time)},
      {"user_id", config.user_id},
      {"context", env.GetContextJson(kJankType)},
      {"metrics", env.GetMetricsJson(kJankType)},
      {"veltrin_version", GetSdkVersionText()},
      {"thread_index", std::to_string(jank.thread_index)},
      {"thread_name", jank.thread_name},
      {"duration", std::to_string(jank.duration)},
      {"delay_time", std::to_string(jank.delay_time)},
      {"device_model", GetSystemProductName()},
      {"cpu_model", GetCpuName()},
      {"gpu_model", GetGpuName()},
      {"resource_monitor", ""}});
}

}  // namespace veltrin
