/*
 * Process-wide front-end to the monitoring SDK. Init must run first: it builds and applies a
 * global environment, then a per-process environment, then opens the one event recorder that every
 * send goes through. Send flattens a string map into a JSON object and passes it to SendJson,
 * which commits it on the recorder and uploads at once while holding send_mutex_. Shutdown takes
 * the same mutex to release the recorder and the wrapper. Two test hooks replace the instance and
 * the monitor host.
 */
#include "framework/monitor_client.h"

#include <cjson/cJSON.h>

#include "framework/device_id.h"
#include "framework/json_readers.h"
#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/product_info.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"
#include "monitor_sdk/veltrin_wrapper.h"

namespace {

constexpr int64_t kAid = 7777;
constexpr int32_t kInstallRecordType = 1000;

MonitorClient* g_instance_for_testing = nullptr;
std::string* g_host_for_testing = nullptr;

std::string MonitorHost(const ProductInfo& product_info) {
  // A test host, when set, wins over the overseas or domestic choice made from the product.
  if (g_host_for_testing) return *g_host_for_testing;
  return product_info.IsOverseasProduct() ? ORVEL_MONITOR_HOST_OVERSEAS : ORVEL_MONITOR_HOST;
}

}  // namespace

MonitorClient& MonitorClient::Instance() {
  static MonitorClient* const instance = new MonitorClient();  // never destroyed before exit
  // The real instance is still created on the first call; a test instance only shadows it while it
  // is set.
  return g_instance_for_testing ? *g_instance_for_testing : *instance;
}

void MonitorClient::SetInstanceForTesting(MonitorClient* client) { g_instance_for_testing = client; }

void MonitorClient::SetHostForTesting(const std::string& host) {
  // The previous copy is freed first, and an empty host clears the override.
  delete g_host_for_testing;
  g_host_for_testing = host.empty() ? nullptr : new std::string(host);
}

bool MonitorClient::Init(const ProductInfo* product_info) {
  if (!product_info) {
    LogError(L"Init Ostrand: ProductInfo is nullptr");
    return false;
  }
  handle_ = veltrin::CreateVeltrinWrapper();
  // The builder is filled, applied by InitGlobalEnv and then released at once, so it is not used
  // after the global environment is set up.
  veltrin::VeltrinGlobalEnvBuilder* global = veltrin::CreateGlobalEnvBuilder(kAid);
  // The SDK reads its texts as UTF-8: a profile path with non-ASCII letters must survive.
  const std::string work_dir = Utils::WideToUtf8(
      Utils::JoinPath(Utils::GetLocalAppDataPathEx(product_info->data_dir, true), L"ostrand"));
  global->SetHost(MonitorHost(*product_info).c_str());
  global->SetWorkDir(work_dir.c_str());
  global->SetDeviceId(GetDeviceId().c_str());
  global->SetUserId("");
  global->SetAppVersion(product_info->product_version_utf8.c_str());
  global->SetInterruptUploadOnExit(false);
  veltrin::InitGlobalEnv(handle_, global);
  veltrin::ReleaseGlobalEnvBuilder(global);
  const std::string name = Utils::WideToUtf8(product_info->name_en);
  const std::string pid = Utils::WideToUtf8(Utils::GetCurrentProcessIdString());
  // The environment name and the process type are both the English product name.
  veltrin::VeltrinEnvBuilder* env = veltrin::CreateEnvBuilder(kAid, name.c_str());
  env->SetProcessType(name.c_str());
  env->SetPid(pid.c_str());
  veltrin::InitEnv(handle_, env);
  veltrin::ReleaseEnvBuilder(env);
  // This is the one recorder for every event, and SendJson refuses to send while it is null.
  recorder_ = veltrin::CreateEventRecorder(handle_, kInstallRecordType, "install_info");
  return true;
}

bool MonitorClient::Send(const std::map<std::string, std::string>& event) {
  ScopedJson object(cJSON_CreateObject());
  for (const auto& member : event) {
    cJSON_AddItemToObject(object.get(), member.first.c_str(), cJSON_CreateString(member.second.c_str()));
  }
  // A null result means printing failed, so the event is dropped and false is returned.
  char* printed = cJSON_Print(object.get());
  if (!printed) return false;
  const std::string json = printed;
  cJSON_free(printed);
  return SendJson(json);
}

bool MonitorClient::SendJson(const std::string& json) {
  std::lock_guard<std::mutex> hold(send_mutex_);
  // Sends before Init, or after Shutdown has cleared the recorder, are dropped and answered false.
  if (!handle_ || !recorder_) return false;
  // The whole JSON text goes in as the record's category.
  recorder_->SetCategory(json.c_str());
  recorder_->Commit();
  veltrin::UploadRecordsImmediately(handle_);
  return true;
}

void MonitorClient::Shutdown() {
  std::lock_guard<std::mutex> hold(send_mutex_);
  if (!handle_) return;
  // Holding send_mutex_ keeps a concurrent SendJson from committing on a recorder that is being
  // released.
  if (recorder_) veltrin::ReleaseEventRecorder(handle_, recorder_);
  recorder_ = nullptr;
  veltrin::ReleaseVeltrinWrapper(handle_);
}
