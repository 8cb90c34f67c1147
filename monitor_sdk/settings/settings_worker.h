#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/rw_lock.h"
#include "monitor_sdk/settings/api_blocklist.h"

namespace veltrin {

// What the settings worker hands the settings to: an SDK instance. api_blocklist is the
// settings' own, compiled (null: not compiled, the list in force stays).
class SettingsTarget {
 public:
  virtual ~SettingsTarget() = default;
  virtual void ApplySettings(const Json::Value& settings,
                             const std::shared_ptr<const ApiBlocklist>& api_blocklist) = 0;
};

// The status code and body of a GET.
struct HttpGetResult {
  int status_code = 0;
  std::string body;
};
// cancelled: the puller's switch; a GET should give up once it is set.
using HttpGet =
    std::function<HttpGetResult(const std::string& url, const std::atomic<bool>* cancelled)>;

// Copied from the global environment when the worker is made; a later reset of that
// environment does not change them.
struct SettingsWorkerConfig {
  std::string device_id;
  std::string user_id;
  std::string app_version;  // app_version "_" app_minor_version
  std::string channel;
  std::string settings_url;
  veltrin_base::FilePath work_dir;
  HttpGet http_get;
};

// The settings of one aid: pulled from the monitoring service, kept in a cache file
// below the work directory, handed to every live instance of the aid.
class SettingsWorker {
 public:
  static constexpr int64_t kDefaultIntervalMs = 300000;

  SettingsWorker(int64_t aid, const SettingsWorkerConfig& config);
  SettingsWorker(const SettingsWorker&) = delete;
  SettingsWorker& operator=(const SettingsWorker&) = delete;
  ~SettingsWorker();

  void PullSettings(int64_t aid);
  // Ends a pull on the wire and every later one: the worker is going. Any thread.
  void Cancel();
  void AddInstance(const std::string& key, const std::shared_ptr<SettingsTarget>& instance);
  void RemoveInstance(const std::string& key);
  Json::Value GetSettings() const;
  // Compiles the api_blocklist of settings when it differs from the one in force, with no
  // lock held: an instance that registers, a caller and a release never wait for a compile.
  void UpdateSettings(const Json::Value& settings);
  void RemoveOutdatedCache();

  bool periodic() const { return periodic_.load(); }
  void set_periodic(bool periodic) { periodic_.store(periodic); }
  int64_t interval_ms() const { return interval_ms_.load(); }
  const veltrin_base::FilePath& cache_file() const { return cache_file_; }
  const veltrin_base::FilePath& cache_dir() const { return cache_dir_; }

  // Runs once a new api_blocklist is compiled, before it is put in place.
  void SetCompiledHookForTesting(std::function<void()> hook) { compiled_hook_ = std::move(hook); }

 private:
  void _ReadCache();
  void _WriteCache(const Json::Value& settings);
  // The settings in force and their compiled api_blocklist, read together.
  void _Current(Json::Value* settings, std::shared_ptr<const ApiBlocklist>* api_blocklist) const;
  // Takes a pull's answer and hands the settings in force to the instances.
  void _TakeAnswer(const HttpGetResult& response);
  void _HandToInstances(const Json::Value& settings,
                        const std::shared_ptr<const ApiBlocklist>& api_blocklist);
  std::string _QueryText(int64_t aid) const;

  SettingsWorkerConfig config_;
  std::string os_version_;
  std::string sdk_version_;
  bool cache_dir_existed_ = true;
  veltrin_base::FilePath aid_dir_;
  veltrin_base::FilePath cache_dir_;
  veltrin_base::FilePath cache_file_;
  std::atomic<bool> periodic_{false};
  mutable RwLock settings_lock_;
  Json::Value settings_;
  // Compiled from settings_, once for all the instances; the patterns it was compiled from.
  std::shared_ptr<const ApiBlocklist> api_blocklist_;
  std::vector<std::string> api_patterns_;
  std::function<void()> compiled_hook_;
  std::mutex pull_mutex_;
  std::atomic<bool> pulling_{false};
  std::atomic<int64_t> interval_ms_{kDefaultIntervalMs};
  std::atomic<bool> cancelled_{false};
  std::mutex instances_mutex_;
  // Weak: the worker must not keep a released instance alive.
  std::map<std::string, std::weak_ptr<SettingsTarget>> instances_;
};

// The "ret" object of a parsed settings answer when the answer is valid: a JSON object
// whose "status" is the text "ok" and whose "ret" is an object.
bool SettingsOfAnswer(const Json::Value& root, Json::Value* settings);

}  // namespace veltrin
