#include "framework/monitor/monitor_client.h"

#include <cjson/cJSON.h>

#include "framework/text/json_readers.h"

namespace {

MonitorClient* g_instance_for_testing = nullptr;

}  // namespace

MonitorClient& MonitorClient::Instance() {
  static MonitorClient* const instance = new MonitorClient();  // never destroyed before exit
  return g_instance_for_testing ? *g_instance_for_testing : *instance;
}

void MonitorClient::SetInstanceForTesting(MonitorClient* client) { g_instance_for_testing = client; }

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

bool MonitorClient::SendJson(const std::string& json) {
  std::lock_guard<std::mutex> hold(send_mutex_);
  return connection_ && connection_->Send(json);
}

void MonitorClient::Shutdown() {
  std::lock_guard<std::mutex> hold(send_mutex_);
  connection_.reset();
}
