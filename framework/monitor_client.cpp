#include "framework/monitor_client.h"

#include <cjson/cJSON.h>

#include "framework/json_readers.h"
#include "framework/log.h"

namespace {

MonitorClient* g_instance_for_testing = nullptr;

}  // namespace

MonitorClient& MonitorClient::Instance() {
  static MonitorClient* const instance = new MonitorClient();  // never destroyed before exit
  return g_instance_for_testing ? *g_instance_for_testing : *instance;
}

void MonitorClient::SetInstanceForTesting(MonitorClient* client) { g_instance_for_testing = client; }

bool MonitorClient::Init(const ProductInfo* product_info) {
  if (!product_info) {
    LogError(L"Init Ostrand: ProductInfo is nullptr");
    return false;
  }
  // Without the monitoring SDK there is no handle to make: the front-end stays as the
  // other programs have it, and every send is dropped.
  return handle_ != nullptr;
}

bool MonitorClient::Send(const std::map<std::string, std::string>& event) {
  ScopedJson object(cJSON_CreateObject());
  for (const auto& member : event) {
    cJSON_AddItemToObject(object.get(), member.first.c_str(), cJSON_CreateString(member.second.c_str()));
  }
  char* printed = cJSON_Print(object.get());
  if (!printed) return false;
  const std::string json = printed;
  cJSON_free(printed);
  return SendJson(json);
}

bool MonitorClient::SendJson(const std::string&) { return handle_ != nullptr && recorder_ != nullptr; }

void MonitorClient::Shutdown() {
  recorder_ = nullptr;
  handle_ = nullptr;
}
