#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor_sdk/network/external_upload_service.h"
#include "monitor_sdk/settings/settings_worker.h"

namespace veltrin {

class BaseDomainManager;
class VeltrinEnv;
struct CustomException;

// One SDK instance, per instance key: turns the application's calls into calls on the
// instance's services, after asking its settings whether the record is wanted.
class Veltrin : public SettingsTarget {
 public:
  explicit Veltrin(std::shared_ptr<VeltrinEnv> env);
  Veltrin(const Veltrin&) = delete;
  Veltrin& operator=(const Veltrin&) = delete;
  ~Veltrin() override;

  // On the releasing thread, before any instance of the release waits: what the instance
  // leaves is counted, and its last batches must fit the release's deadline.
  void BeginRelease();
  // On the releasing thread, before the instance is let go: nothing of its uploads runs
  // after the release returns, whoever drops the instance last.
  void Shutdown();

  void RecordEvent(int32_t record_type, const std::string& event_name, const std::string& metrics,
                   const std::string& category, const std::string& extra);
  void RecordLog(int32_t record_type, int32_t level, const std::string& content,
                 const std::string& category);
  void RecordCustom(int32_t record_type, const std::string& type_name, const std::string& content);
  void RecordNetworkLog(const std::string& url, int32_t status_code,
                        const std::string& request_log);
  void ChangeRecordConfig();
  void AddRecordContext(const char* key, const char* value);
  void ApplySettings(const Json::Value& settings,
                     const std::shared_ptr<const ApiBlocklist>& api_blocklist) override;
  void Upload();
  void UploadNow();
  void OpenCloudMessage(int32_t interval_ms);
  void ReportLaunch();
  void ReportExit();
  void SetFilterContext(int types, const std::string& key, const std::string& value);
  void SetFilterMetric(int types, const std::string& key, double value);
  void UploadTrskFiles(int64_t from, int64_t to, const std::string& scene, void* user_data,
                       ExternalUploadService::TrskResultCallback result,
                       ExternalUploadService::TrskDetailCallback detail);
  void EnableTrskUploadOnCrash();
  void UploadCrashFile(const std::string& dump_path, const CrashInfo& crash,
                       ExternalUploadService::FileDoneCallback done);
  void UploadCustomException(const CustomException& exception);
  void UploadCustomFile(const CustomFileUploadRequest& request);
  void UploadCustomFileWithCallback(const std::wstring& path, std::function<void(bool)> done);
  void UploadJankFile(const std::string& dump_path, const JankInfo& jank,
                      ExternalUploadService::FileDoneCallback done);

  const BaseDomainManager& domain_manager() const { return *domain_manager_; }

 private:
  std::shared_ptr<VeltrinEnv> env_;
  std::unique_ptr<BaseDomainManager> domain_manager_;
};

// The instance of key, made on the first call after the key's environment was registered;
// nothing while there is no such environment.
std::shared_ptr<Veltrin> GetOrCreateVeltrin(const std::string& key);
// Takes every instance whose key begins with prefix out of the registry, under the mutex
// that creation holds, and gives them with their keys; the caller takes them out of the
// aid's settings worker and lets them go.
std::vector<std::pair<std::string, std::shared_ptr<Veltrin>>> RemoveVeltrins(
    const std::string& prefix);

}  // namespace veltrin
