#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace veltrin {

// What every SDK instance of one aid shares; texts are UTF-8.
struct GlobalEnvConfig {
  std::wstring work_dir;
  int32_t report_interval_ms = 60000;
  bool interrupt_upload_on_exit = true;
  std::string host;  // scheme and host, no path
  std::string device_id;
  std::string os_version;
  std::string user_id;
  std::string app_version;
  std::string app_minor_version;
  std::string build_id;
  std::string channel;
  std::string session_id;
};

class GlobalEnvBase {
 public:
  virtual ~GlobalEnvBase() = default;
};

// Held by shared pointer; services read it on their runners while a reset may rewrite it
// on the application's thread. A reset replaces the whole config, so a reader that keeps a
// snapshot sees one consistent config without copying its texts.
class VeltrinGlobalEnv : public GlobalEnvBase {
 public:
  explicit VeltrinGlobalEnv(int64_t aid) : aid_(aid) {}
  ~VeltrinGlobalEnv() override;

  int64_t aid() const { return aid_; }
  GlobalEnvConfig config() const;
  // Costs a reference count, not a copy: records stamped on an application's thread keep
  // the config they were made under.
  std::shared_ptr<const GlobalEnvConfig> snapshot() const;
  // Everything but the aid.
  void Assign(const GlobalEnvConfig& config);

  std::wstring work_dir() const;
  bool interrupt_upload_on_exit() const;
  std::string host() const;
  std::string device_id() const;
  std::string user_id() const;

  // Host followed by the service's path, nothing added between them.
  std::string GetRecordUrl() const;
  std::string GetSettingsUrl() const;
  std::string GetCrashUploadUrl() const;
  std::string GetCustomExceptionUrl() const;
  std::string GetJankUploadUrl() const;
  std::string GetMatrixUploadUrl() const;
  std::string GetLogCollectUrl() const;
  std::string GetCloudControlUrl() const;
  std::string GetCloudControlFileUrl() const;

 private:
  const int64_t aid_;
  mutable std::mutex mutex_;
  std::shared_ptr<const GlobalEnvConfig> config_ = std::make_shared<const GlobalEnvConfig>();
};

class VeltrinGlobalEnvBuilderBase {
 public:
  VeltrinGlobalEnvBuilderBase() : config_(new GlobalEnvConfig()) {}
  VeltrinGlobalEnvBuilderBase(const VeltrinGlobalEnvBuilderBase&) = delete;
  VeltrinGlobalEnvBuilderBase& operator=(const VeltrinGlobalEnvBuilderBase&) = delete;
  virtual ~VeltrinGlobalEnvBuilderBase() = default;

  const GlobalEnvConfig& config() const { return *config_; }

 protected:
  std::unique_ptr<GlobalEnvConfig> config_;
};

class VeltrinGlobalEnvBuilder : public VeltrinGlobalEnvBuilderBase {
 public:
  explicit VeltrinGlobalEnvBuilder(int64_t aid) : aid_(aid) {}
  ~VeltrinGlobalEnvBuilder() override = default;

  int64_t aid() const { return aid_; }

  VeltrinGlobalEnvBuilder* SetHost(const char* host);
  VeltrinGlobalEnvBuilder* SetWorkDir(const char* dir);  // UTF-8
  VeltrinGlobalEnvBuilder* SetDeviceId(const char* device_id);
  VeltrinGlobalEnvBuilder* SetUserId(const char* user_id);
  VeltrinGlobalEnvBuilder* SetAppVersion(const char* version);
  VeltrinGlobalEnvBuilder* SetAppMinorVersion(const char* version);
  VeltrinGlobalEnvBuilder* SetBuildId(const char* build_id);
  VeltrinGlobalEnvBuilder* SetChannel(const char* channel);
  VeltrinGlobalEnvBuilder* SetSessionId(const char* session_id);
  // Below 10 s the minimum of 10 s is kept.
  VeltrinGlobalEnvBuilder* SetReportInterval(int32_t ms);
  VeltrinGlobalEnvBuilder* SetInterruptUploadOnExit(bool interrupt);

  // Refused, with a debug line: this SDK has no custom report address, no other network
  // engine and no crash handler. Nothing changes.
  VeltrinGlobalEnvBuilder* SetReportUrl(const char* url);
  VeltrinGlobalEnvBuilder* SetNetworkEngine(void* engine);
  VeltrinGlobalEnvBuilder* SetCrashHandlerPath(const char* path);
  VeltrinGlobalEnvBuilder* SetCrashDumpDir(const char* dir);

  // Also makes the config's work dir the process-wide one.
  std::shared_ptr<VeltrinGlobalEnv> Build() const;
  // Registers what Build makes under the aid, then starts the aid's settings pulls and the
  // self-monitor; a second registration of one aid is refused. True when registered.
  bool InitGlobalEnv() const;
  // Rewrites the registered environment of the aid in place.
  void ResetGlobalEnv() const;

 private:
  VeltrinGlobalEnvBuilder* _RefuseCrashHandlerParam();

  int64_t aid_;
};

}  // namespace veltrin
