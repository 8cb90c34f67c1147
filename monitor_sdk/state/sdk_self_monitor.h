#pragma once

// windows.h turns ReportEvent into ReportEventW; included first, every file that uses
// the class sees the same name.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/rw_lock.h"

namespace veltrin {

class CacheProcessLocks;
class VeltrinCore;

// The SDK's reports about itself, under an application id of their own (6666), kept and
// sent by a record core of their own that is made when first needed. Events reported
// before that wait in memory.
class SdkSelfMonitor {
 public:
  static constexpr int64_t kAid = 6666;

  static SdkSelfMonitor& Get();

  SdkSelfMonitor();
  SdkSelfMonitor(const SdkSelfMonitor&) = delete;
  SdkSelfMonitor& operator=(const SdkSelfMonitor&) = delete;
  ~SdkSelfMonitor();

  // Takes effect once per process, with a work directory and a URL that are not empty.
  void Init(const veltrin_base::FilePath& work_dir, const std::string& upload_url,
            const std::string& device_id);
  void ReportEvent(const std::string& event_name, const std::string& metrics,
                   const std::string& category, const std::string& extra);
  void Flush();
  // Once the last global environment is released: the core writes what it was given and
  // its threads end; a later Flush or event starts it again.
  void StopCore();

 private:
  struct PendingEvent {
    std::string extra;
    std::string category;
    std::string metrics;
    std::string event_name;
  };

  bool _Start();
  void _Upload(const std::string& body, const std::string& url);

  veltrin_base::FilePath work_dir_;
  std::string upload_url_;
  std::string device_id_;
  // The core's lock file, by which another process's core tells this one's prepare files
  // from those of a process that ended.
  std::unique_ptr<CacheProcessLocks> locks_;
  std::unique_ptr<VeltrinCore> core_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stopped_{false};
  // The current core's uploads: set when it stops, so that an upload on the wire ends.
  std::atomic<bool> uploads_cancelled_{false};
  std::once_flag init_once_;
  std::mutex mutex_;
  RwLock core_lock_;
  std::vector<PendingEvent> queue_;
};

}  // namespace veltrin
