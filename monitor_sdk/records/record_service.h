#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/base_domain_service.h"
#include "monitor_sdk/env/cache_process_locks.h"
#include "monitor_sdk/records/record_process_locks.h"
#include "monitor_sdk/records/veltrin_core.h"

namespace veltrin {

class NetworkService;
class VeltrinEnv;

// The record side of one SDK instance: every record goes through it into the instance's
// record core, and every batch the core uploads leaves through it to the network
// service. It also holds this process's lock file, by which other processes of the aid
// tell its record files from those of processes that have ended.
class RecordService : public infra::BaseDomainService<std::shared_ptr<NetworkService>>,
                      public std::enable_shared_from_this<RecordService>,
                      public RecordProcessLocks {
 public:
  explicit RecordService(std::shared_ptr<VeltrinEnv> env);
  ~RecordService() override;

  void Inject(std::shared_ptr<NetworkService> network) override;

  // Every operation does nothing when the service has no core. A record that does not fit
  // in a cache file is refused with a log line.
  void Record(int32_t type, const std::string& body);
  // The body is written on the core's runner, so that the caller's thread only queues the
  // record. text_size: the size of the caller's texts the body is written from; from large
  // texts the body is written at once instead, so that one too large is refused here too.
  void Record(int32_t type, size_t text_size, VeltrinCore::BodyWriter write_body);
  // Saved, then an upload cycle starts at once.
  void RecordRealtime(const std::string& body);
  // Written on the caller's thread when the core's runner no longer runs.
  void RecordOnExit(const std::string& body);
  void UploadNow();
  // Below 10 s the interval is 60 s.
  void EnableUpload(uint32_t interval_ms);
  // Without report settings (none received yet) the core keeps its interval and batch
  // limit.
  void UpdateConfig(const std::string& device_id, const std::string& user_id,
                    const std::string& record_url, std::optional<int32_t> interval_seconds,
                    std::optional<int64_t> max_report_size,
                    const std::map<std::string, std::string>& context);
  void FlushRecordType(int32_t type);
  // The start of the release, before any wait: the core's count of what is not yet stored,
  // and from then on no batch that cannot be answered by the release's deadline. Once; the
  // first call sets the deadline.
  void BeginRelease();
  // The release of the records: begins it when nobody did. An application that lets
  // uploads finish at exit (and sends, then ends at once, as the installer does) then still
  // gets the uploads it asked for: waits, until the release's deadline, until they have
  // left; what does not leave in time stays in the cache for the next run. Before anything
  // cancels the instance's sends; the destructor does it too. Once.
  void SettleUploads();

  void LockCurrentProcess() override;
  bool CollectDeadProcessCaches(std::vector<int64_t>* live_pids) override;

  VeltrinCore* core() { return core_.get(); }

  // How long a teardown waits for an upload asked for before it: the release of a handle
  // returns within 3 s, and after this wait it still stops the instance's other services.
  // The instances of one release begin theirs together, so their waits share this bound.
  static const uint64_t kSettleDeadlineMs = 2000;

 private:
  void _SendBatch(const std::string& body, const std::string& url);
  // A release beginning now ends here.
  std::chrono::steady_clock::time_point _ReleaseDeadline() const;
  bool _FitsCacheFile(int32_t type, size_t size) const;
  veltrin_base::FilePath _LockDirPath() const;

  std::shared_ptr<VeltrinEnv> env_;
  bool interrupt_on_exit_ = true;
  std::atomic<bool> settled_{false};
  std::unique_ptr<VeltrinCore> core_;
  std::shared_ptr<NetworkService> network_;
  CacheProcessLocks locks_;
  bool stopping_ = false;
  std::mutex upload_mutex_;
};

}  // namespace veltrin
