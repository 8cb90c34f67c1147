#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "monitor_sdk/base/sequenced_task_runner.h"
#include "monitor_sdk/env/base_domain_service.h"
#include "monitor_sdk/exceptions/custom_exception.h"
#include "monitor_sdk/exceptions/custom_exception_manager.h"
#include "monitor_sdk/records/record_bodies.h"

namespace veltrin {

class ExceptionService;
class NetworkService;
class VeltrinEnv;

// A caller's custom file request as the API hands it over. Older callers pass a shorter
// record: the interruptible flag is read only past 24 bytes, the scene from 40 bytes on.
struct CustomFileUploadRequest {
  uint32_t size;
  void (*callback)(const wchar_t* path, bool success);
  const wchar_t* file_path;
  bool interruptible;
  const char* scene;
};

// The file uploads an application asks for (its own files, trsk logs of a time span,
// crash and jank dumps, custom exceptions), one at a time on the service's own runner and
// never on the caller's thread. Keeps the answer to the server's rate limit, which holds
// back every scene but "feedback".
class ExternalUploadService
    : public infra::BaseDomainService<std::shared_ptr<NetworkService>,
                                      std::shared_ptr<ExceptionService>>,
      public std::enable_shared_from_this<ExternalUploadService> {
 public:
  using Clock = std::function<int64_t()>;  // seconds since 1970
  using TrskResultCallback =
      std::function<void(bool success, int total, int uploaded, const std::string& reason)>;
  using TrskDetailCallback = std::function<void(void* user_data, bool success, int total,
                                                int uploaded, const std::string& reason)>;
  using FileDoneCallback = std::function<void(const std::string& path, bool success)>;

  // Starts the upload of the custom exceptions an earlier run left in the store.
  static std::shared_ptr<ExternalUploadService> Create(std::shared_ptr<VeltrinEnv> env,
                                                       Clock clock = Clock());
  ~ExternalUploadService() override;

  void Inject(std::shared_ptr<NetworkService> network,
              std::shared_ptr<ExceptionService> exceptions) override;
  // Ends the service's work on the calling thread: the upload on the wire is cancelled,
  // the runner stopped and joined; queued uploads never run and their callbacks are told
  // of a failure here, so no callback comes after it. Once; not on the runner's thread.
  void Shutdown();

  // Entries: each copies its arguments into a task of the runner.
  void UploadTrskFiles(int64_t from, int64_t to, const std::string& scene, void* user_data,
                       TrskResultCallback result, TrskDetailCallback detail);
  void UploadCrashFile(const std::string& dump_path, const CrashInfo& crash, FileDoneCallback done);
  void UploadJankFile(const std::string& dump_path, JankInfo jank, FileDoneCallback done);
  void UploadCustomFile(const CustomFileUploadRequest& request);
  // The form without scene: "upload", interruptible, refused while restricted.
  void UploadCustomFile(const std::wstring& file_path, std::function<void(bool)> done);
  void RecordCustomException(const CustomException& exception);

  // Rate limit; run on the runner.
  bool IsUploadRestricted();
  bool UpdateUploadRestriction(const std::string& answer_body);

  // Seconds between retries of a custom exception are counted in this many ms.
  void SetRetryUnitForTesting(uint64_t ms) { retry_unit_ms_ = ms; }

 private:
  ExternalUploadService(std::shared_ptr<VeltrinEnv> env, Clock clock);

  // Queued tasks hold the service weakly: a task must not keep it alive, nor become the
  // owner that destroys it on the runner's own thread.
  void _Post(void (ExternalUploadService::*step)(), uint64_t delay_ms = 0);
  void _PostTask(std::function<void(ExternalUploadService*)> task);
  // An upload with a caller to tell: fail tells it of a failure when the task never runs
  // (the service shut down first), so that each caller hears exactly once.
  void _PostUpload(std::function<void(ExternalUploadService*)> task, std::function<void()> fail);

  void _UploadTrskFiles(int64_t from, int64_t to, const std::string& scene, void* user_data,
                        const TrskResultCallback& result, const TrskDetailCallback& detail);
  void _UploadCrashFile(const std::string& dump_path, CrashInfo crash,
                        const FileDoneCallback& done);
  void _UploadJankFile(const std::string& dump_path, JankInfo jank, const FileDoneCallback& done);
  // After a dump went up: the trsk logs of the 15 minutes before it, when allowed.
  void _UploadTrskAfterDump(const char* kind, int64_t dump_time);
  void _UploadCustomFile(const std::wstring& path, const std::string& scene, bool interruptible,
                         void (*callback)(const wchar_t*, bool));
  void _UploadCustomFileWithCallback(const std::wstring& path,
                                     const std::function<void(bool)>& done);
  void _RecordCustomException(const CustomException& exception);
  void _StartPump();
  void _Pump();
  void _UploadCustomException();
  void _FinishCurrentException();

  std::shared_ptr<VeltrinEnv> env_;
  Clock clock_;
  // The injected network service, for Shutdown's cancel from outside the runner.
  std::mutex network_mutex_;
  std::shared_ptr<NetworkService> network_;
  std::atomic<bool> shut_down_{false};
  // The failures to report for the uploads posted and not yet run, by upload.
  std::mutex pending_mutex_;
  bool pending_closed_ = false;
  uint64_t next_pending_ = 0;
  std::map<uint64_t, std::function<void()>> pending_;
  std::shared_ptr<veltrin_base::SequencedTaskRunner> runner_;
  std::unique_ptr<CustomExceptionManager> store_;
  CachedCustomException current_;
  int32_t retry_count_ = 0;
  bool restricted_ = false;
  int64_t restricted_since_ = 0;
  int32_t limit_count_ = 0;
  uint64_t retry_unit_ms_ = 1000;
};

}  // namespace veltrin
