#pragma once

#include <map>
#include <string>

struct ProductInfo;

// The framework's front-end to the monitoring SDK: events are maps of UTF-8 names and
// values, sent as JSON objects through one event recorder. Until the SDK is wired in
// the front-end stays uninitialised, as it is in the uninstaller and the launcher: every
// send is dropped and answered false.
class MonitorClient {
 public:
  static MonitorClient& Instance();
  // Tests put a recording stand-in here; nullptr restores the process-wide front-end.
  static void SetInstanceForTesting(MonitorClient* client);

  MonitorClient() = default;
  virtual ~MonitorClient() = default;
  MonitorClient(const MonitorClient&) = delete;
  MonitorClient& operator=(const MonitorClient&) = delete;

  bool Init(const ProductInfo* product_info);
  // One string member per entry, in the map's order, printed formatted.
  bool Send(const std::map<std::string, std::string>& event);
  virtual bool SendJson(const std::string& json);
  void Shutdown();

 private:
  // The SDK handle and event recorder; null while uninitialised.
  void* handle_ = nullptr;
  void* recorder_ = nullptr;
};
