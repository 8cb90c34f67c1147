#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct ProductInfo;

// The framework's front-end to the monitoring SDK: events are maps of UTF-8 names and
// values, sent as JSON objects through one event recorder and uploaded at once. Only the
// installer initialises it; in the uninstaller and the launcher every send is dropped and
// answered false.
class MonitorClient {
 public:
  static MonitorClient& Instance();
  // Tests put a recording stand-in here; nullptr restores the process-wide front-end.
  static void SetInstanceForTesting(MonitorClient* client);

  MonitorClient() = default;
  virtual ~MonitorClient() = default;
  MonitorClient(const MonitorClient&) = delete;
  MonitorClient& operator=(const MonitorClient&) = delete;

  // False, with a log line and nothing started, when the product info is missing or, in a
  // run with administrator rights, when no work folder only administrators can change can
  // be had.
  bool Init(const ProductInfo* product_info);
  // Where a run with administrator rights keeps the SDK's records: below the common
  // application data, not the user's folder (a run without keeps <local app data>\<data_dir>\ostrand).
  static std::wstring ElevatedWorkDir(const std::wstring& data_dir);
  // Tests point the SDK at the stand-in's port instead of the build's hosts.
  static void SetHostForTesting(const std::string& host);
  // One string member per entry, in the map's order, printed formatted.
  bool Send(const std::map<std::string, std::string>& event);
  virtual bool SendJson(const std::string& json);
  // Releases the SDK, within its bound: the batch on the wire is answered or kept on disk
  // for the next run. A send from another thread meanwhile waits for it, and from then on
  // every send is refused (false); a second call does nothing.
  void Shutdown();

 private:
  // The SDK's side, made by Init (monitor_client_sdk.cpp), reached only through this
  // interface: the launcher and the uninstaller, which never call Init, link none of it.
  class Connection {
   public:
    virtual ~Connection() = default;
    virtual bool Send(const std::string& json) = 0;
  };
  class SdkConnection;

  // Null while uninitialised.
  std::unique_ptr<Connection> connection_;
  // The category and the commit of one event are two calls on the one shared recorder.
  std::mutex send_mutex_;
};
