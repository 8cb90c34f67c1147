// The half of MonitorClient that starts the monitoring SDK, in an object file of its own:
// the launcher and the uninstaller never call Init, so their links take none of the SDK.
#include "framework/monitor/monitor_client.h"

#include <windows.h>
#include <shlobj.h>

#include "framework/app/product_info.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/monitor/device_id.h"
#include "framework/system/folder_security.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "monitor_sdk/api/veltrin_wrapper.h"

namespace {

constexpr int64_t kAid = 7777;
constexpr int32_t kInstallRecordType = 1000;

std::string* g_host_for_testing = nullptr;

std::string MonitorHost(const ProductInfo& product_info) {
  if (g_host_for_testing) return *g_host_for_testing;
  return product_info.IsOverseasProduct() ? ORVEL_MONITOR_HOST_OVERSEAS : ORVEL_MONITOR_HOST;
}

// The SDK makes, moves and deletes in its work folder by path. In the user's folder a
// link planted there would send an elevated run's moves anywhere, so an elevated run works
// in a folder only administrators can change, made so and checked every run; empty when
// it is not.
std::wstring SdkWorkDir(const ProductInfo& product_info) {
  if (!Utils::IsRunningAsAdmin()) {
    return Utils::JoinPath(Utils::GetLocalAppDataPathEx(product_info.data_dir, true), L"ostrand");
  }
  const std::wstring root = Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA);
  const std::wstring below = Utils::JoinPath(product_info.data_dir, L"ostrand");
  if (root.empty() || !Utils::EnsureAdminOnlyDirectoryTree(root, below)) return L"";
  return Utils::JoinPath(root, below);
}

}  // namespace

std::wstring MonitorClient::ElevatedWorkDir(const std::wstring& data_dir) {
  return Utils::JoinPath(Utils::JoinPath(Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA), data_dir), L"ostrand");
}

// One SDK handle and one event recorder, from Init to Shutdown.
class MonitorClient::SdkConnection : public MonitorClient::Connection {
 public:
  SdkConnection(veltrin::VeltrinWrapper* handle, veltrin::EventRecorder* recorder)
      : handle_(handle), recorder_(recorder) {}
  ~SdkConnection() override {
    if (recorder_) veltrin::ReleaseEventRecorder(handle_, recorder_);
    veltrin::ReleaseVeltrinWrapper(handle_);
  }
  SdkConnection(const SdkConnection&) = delete;
  SdkConnection& operator=(const SdkConnection&) = delete;

  bool Send(const std::string& json) override {
    if (!recorder_) return false;
    recorder_->SetCategory(json.c_str());
    recorder_->Commit();
    veltrin::UploadRecordsImmediately(handle_);
    return true;
  }

 private:
  veltrin::VeltrinWrapper* handle_;
  veltrin::EventRecorder* recorder_;
};

void MonitorClient::SetHostForTesting(const std::string& host) {
  delete g_host_for_testing;
  g_host_for_testing = host.empty() ? nullptr : new std::string(host);
}

bool MonitorClient::Init(const ProductInfo* product_info) {
  if (!product_info) {
    LogError(L"Init Ostrand: ProductInfo is nullptr");
    return false;
  }
  const std::wstring work_dir_path = SdkWorkDir(*product_info);
  if (work_dir_path.empty()) {
    LogError(L"Init Ostrand: no work folder that only administrators can change, monitoring not started");
    return false;
  }
  veltrin::VeltrinWrapper* handle = veltrin::CreateVeltrinWrapper();
  veltrin::VeltrinGlobalEnvBuilder* global = veltrin::CreateGlobalEnvBuilder(kAid);
  // The SDK reads its texts as UTF-8: a profile path with non-ASCII letters must survive.
  const std::string work_dir = Utils::WideToUtf8(work_dir_path);
  global->SetHost(MonitorHost(*product_info).c_str());
  global->SetWorkDir(work_dir.c_str());
  global->SetDeviceId(GetDeviceId().c_str());
  global->SetUserId("");
  global->SetAppVersion(product_info->product_version_utf8.c_str());
  global->SetInterruptUploadOnExit(false);
  veltrin::InitGlobalEnv(handle, global);
  veltrin::ReleaseGlobalEnvBuilder(global);
  const std::string name = Utils::WideToUtf8(product_info->name_en);
  const std::string pid = Utils::WideToUtf8(Utils::GetCurrentProcessIdString());
  veltrin::VeltrinEnvBuilder* env = veltrin::CreateEnvBuilder(kAid, name.c_str());
  env->SetProcessType(name.c_str());
  env->SetPid(pid.c_str());
  veltrin::InitEnv(handle, env);
  veltrin::ReleaseEnvBuilder(env);
  veltrin::EventRecorder* recorder = veltrin::CreateEventRecorder(handle, kInstallRecordType, "install_info");
  std::lock_guard<std::mutex> hold(send_mutex_);
  connection_.reset(new SdkConnection(handle, recorder));
  return true;
}
