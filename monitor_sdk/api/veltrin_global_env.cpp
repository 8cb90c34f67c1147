/*
 * Holds the settings that every SDK instance of one aid shares, and builds them. Chained setters
 * fill the builder's private GlobalEnvConfig, and each returns the builder. Build copies that
 * config, adds the OS version text, makes its work dir the process-wide one, and hands the copy to
 * a new environment through Assign. The environment keeps its config behind a mutex-guarded shared
 * pointer to const. Assign swaps in a whole new config, and each getter reads through snapshot, so
 * one call never sees half of a reset. Each service address is the host text with a fixed path
 * appended.
 */
#include "monitor_sdk/api/veltrin_global_env.h"

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/state/system_info.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::VeltrinLog;

namespace {

// A null pointer becomes an empty string, because std::string cannot be built from null. A setter
// given nullptr therefore stores "".
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

VeltrinGlobalEnv::~VeltrinGlobalEnv() {
  VeltrinLog(kVltDebug, "veltrin", "Destroy VeltrinGlobalEnv %d", static_cast<int>(aid_));
}

// The copy is made after snapshot has released the lock. The returned pointer keeps that config
// alive even if Assign swaps in another one meanwhile.
GlobalEnvConfig VeltrinGlobalEnv::config() const { return *snapshot(); }

std::shared_ptr<const GlobalEnvConfig> VeltrinGlobalEnv::snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return config_;
}

void VeltrinGlobalEnv::Assign(const GlobalEnvConfig& config) {
  // The new config is built before the lock is taken, so the lock covers only a pointer swap.
  // `hold` is destroyed before `fresh`, so the old config is released outside the lock, unless a
  // reader still holds it.
  auto fresh = std::make_shared<const GlobalEnvConfig>(config);
  std::lock_guard<std::mutex> hold(mutex_);
  config_.swap(fresh);
}

// Each getter takes its own snapshot, so two getter calls made across an Assign may read from
// different configs.
std::wstring VeltrinGlobalEnv::work_dir() const { return snapshot()->work_dir; }

bool VeltrinGlobalEnv::interrupt_upload_on_exit() const { return snapshot()->interrupt_upload_on_exit; }

std::string VeltrinGlobalEnv::host() const { return snapshot()->host; }

std::string VeltrinGlobalEnv::device_id() const { return snapshot()->device_id; }

std::string VeltrinGlobalEnv::user_id() const { return snapshot()->user_id; }

std::string VeltrinGlobalEnv::GetRecordUrl() const { return host() + "/monitor_pc/collect/api/pc_log"; }
std::string VeltrinGlobalEnv::GetSettingsUrl() const {
  return host() + "/monitor_pc/settings/api/settings_v2";
}
std::string VeltrinGlobalEnv::GetCrashUploadUrl() const {
  return host() + "/monitor_pc/collect/file/pc_crash";
}
std::string VeltrinGlobalEnv::GetCustomExceptionUrl() const {
  return host() + "/monitor_pc/collect/file/pc_custom_exception";
}
std::string VeltrinGlobalEnv::GetJankUploadUrl() const {
  return host() + "/monitor_pc/collect/file/pc_jank";
}
std::string VeltrinGlobalEnv::GetMatrixUploadUrl() const {
  return host() + "/monitor_pc/collect/file/pc_matrix";
}
std::string VeltrinGlobalEnv::GetLogCollectUrl() const { return host() + "/monitor/collect/c/logcollect"; }
std::string VeltrinGlobalEnv::GetCloudControlUrl() const {
  return host() + "/monitor/collect/c/cloudcontrol/get";
}
std::string VeltrinGlobalEnv::GetCloudControlFileUrl() const {
  return host() + "/monitor/collect/c/cloudcontrol/file";
}

VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetHost(const char* host) {
  config_->host = Text(host);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetWorkDir(const char* dir) {
  config_->work_dir = veltrin_base::Utf8ToUtf16(Text(dir));
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetDeviceId(const char* device_id) {
  config_->device_id = Text(device_id);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetUserId(const char* user_id) {
  config_->user_id = Text(user_id);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetAppVersion(const char* version) {
  config_->app_version = Text(version);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetAppMinorVersion(const char* version) {
  config_->app_minor_version = Text(version);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetBuildId(const char* build_id) {
  config_->build_id = Text(build_id);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetChannel(const char* channel) {
  config_->channel = Text(channel);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetSessionId(const char* session_id) {
  config_->session_id = Text(session_id);
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetReportInterval(int32_t ms) {
  // Any value below 10000 is raised to 10000 with a debug line, zero and negatives included: -5 is
  // stored as 10000. A value of 10000 or more is stored unchanged and logs nothing.
  if (ms <= 9999) {
    VeltrinLog(kVltDebug, "vlt_env", "User set %d ms, but the minimum report interval is 10s", ms);
    ms = 10000;
  }
  config_->report_interval_ms = ms;
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetInterruptUploadOnExit(bool interrupt) {
  config_->interrupt_upload_on_exit = interrupt;
  return this;
}

// The argument is ignored and the config stays as it was. Returning the builder lets a chain go on
// past the refusal.
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetReportUrl(const char*) {
  VeltrinLog(kVltDebug, "veltrin",
             "ERROR: DON'T SUPPORT CUSTOMIZED REPORT URL! ALL DATA WILL BE UPLOADED TO OSTRAND");
  return this;
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetNetworkEngine(void*) {
  VeltrinLog(kVltDebug, "veltrin", "ERROR: THIS IS NO ZELVIX VERSION YOU CAN'T SET ZELVIX ENGINE!");
  return this;
}
// Both crash setters share one refusal line.
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetCrashHandlerPath(const char*) {
  return _RefuseCrashHandlerParam();
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::SetCrashDumpDir(const char*) {
  return _RefuseCrashHandlerParam();
}
VeltrinGlobalEnvBuilder* VeltrinGlobalEnvBuilder::_RefuseCrashHandlerParam() {
  VeltrinLog(kVltDebug, "veltrin",
             "ERROR: THIS IS NO CRASHPAD VERSION YOU CAN'T SET RELATED PARAMS!");
  return this;
}

// Build is const and leaves the builder's config unchanged, so each call makes a new environment
// from the same settings.
std::shared_ptr<VeltrinGlobalEnv> VeltrinGlobalEnvBuilder::Build() const {
  auto env = std::make_shared<VeltrinGlobalEnv>(aid_);
  // This is a side effect on the whole process, and each Build overwrites what an earlier one set.
  veltrin_base::SetProcessWorkDir(veltrin_base::FilePath(config_->work_dir));
  // The OS version is added to this copy, so the builder's own config never holds it.
  GlobalEnvConfig config = *config_;
  config.os_version = GetOsVersionText();
  env->Assign(config);
  VeltrinLog(kVltDebug, "veltrin", "If process exits, veltrin will %s",
             config.interrupt_upload_on_exit ? "interrupt uploading immediately."
                                             : "continue until curent upload task completes.");
  VeltrinLog(kVltDebug, "veltrin", "Set host: %s", config.host.c_str());
  return env;
}

}  // namespace veltrin
