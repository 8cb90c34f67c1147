#pragma once

#include <memory>

namespace veltrin {

class CloudMessageService;
class ExceptionService;
class ExternalUploadService;
class NetworkMonitor;
class NetworkService;
class ProcessStateService;
class RecordService;
class SettingsService;
class VeltrinEnv;

// The eight services of one SDK instance: all made first, then each handed the services it
// uses, so that no service ever looks another one up by itself.
class BaseDomainManager {
 public:
  explicit BaseDomainManager(const std::shared_ptr<VeltrinEnv>& env);
  BaseDomainManager(const BaseDomainManager&) = delete;
  BaseDomainManager& operator=(const BaseDomainManager&) = delete;
  ~BaseDomainManager();

  // The start of the teardown, on the releasing thread before any wait: the records'
  // release begins (Shutdown begins it when nobody did).
  void BeginRelease();
  // The part of the teardown that must run on the releasing thread: the uploads asked
  // for before settle, then the file-upload runner is joined. Once; the destructor runs
  // it when nobody did.
  void Shutdown();

  std::shared_ptr<RecordService> record_service() const { return record_; }
  std::shared_ptr<NetworkService> network_service() const { return network_; }
  std::shared_ptr<NetworkMonitor> network_monitor() const { return network_monitor_; }
  std::shared_ptr<ExceptionService> exception_service() const { return exception_; }
  std::shared_ptr<CloudMessageService> cloud_message_service() const { return cloud_message_; }
  std::shared_ptr<SettingsService> settings_service() const { return settings_; }
  std::shared_ptr<ProcessStateService> process_state_service() const { return process_state_; }
  std::shared_ptr<ExternalUploadService> external_upload_service() const {
    return external_upload_;
  }

 private:
  // Declared in creation order; released in the reverse order by the destructor.
  std::shared_ptr<RecordService> record_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<NetworkMonitor> network_monitor_;
  std::shared_ptr<ExceptionService> exception_;
  std::shared_ptr<CloudMessageService> cloud_message_;
  std::shared_ptr<SettingsService> settings_;
  std::shared_ptr<ProcessStateService> process_state_;
  std::shared_ptr<ExternalUploadService> external_upload_;
};

}  // namespace veltrin
