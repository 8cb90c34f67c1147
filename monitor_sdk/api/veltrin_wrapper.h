/*
 * Declares the handle, the callback and request types, and the flat functions an application
 * calls. A VeltrinWrapper owns its VeltrinWrapperBase, which holds the aid and instance name that
 * key the instance. The base also holds a read-write lock, taken shared by calls and exclusive by
 * destruction, and the aid of any global environment set up through the handle. Calls that need an
 * instance find it through the identity that InitEnv sets, so InitEnv comes before recorders and
 * uploads. Each Create function has a matching Release; the Releases for handles and builders also
 * null the caller's pointer.
 */
#pragma once

// The SDK as an application sees it: a handle and flat operations. Texts are
// NUL-terminated UTF-8; a text not named optional must not be null. A null handle is a
// handle without an instance: its calls fail (an upload's callback with them), never crash.

#include <atomic>
#include <cstdint>
#include <string>

#include "monitor_sdk/api/recorders.h"
#include "monitor_sdk/api/veltrin_global_env.h"
#include "monitor_sdk/env/rw_lock.h"
#include "monitor_sdk/env/veltrin_env_builder.h"
#include "monitor_sdk/exceptions/custom_exception_api.h"
#include "monitor_sdk/network/external_upload_service.h"

namespace veltrin {

class Veltrin;

// Destroying it tears down what was set up through the handle, so a handle must not outlive the
// use of its instances.
class VeltrinWrapperBase {
 public:
  // The caller's objects; the SDK never deletes them.
  class UploadCrashDumpCallback {
   public:
    virtual ~UploadCrashDumpCallback() = default;
    // Hears false when the call is refused, including for a null path or for want of an instance.
    virtual void OnComplete(bool success) = 0;
  };
  class UploadFileCallback {
   public:
    virtual ~UploadFileCallback() = default;
    virtual void OnComplete(bool success) = 0;
  };

  // A crash dump upload; it deletes itself once the upload has ended. OnComplete is called
  // once, also when the upload is refused for want of an instance or of a path.
  class CrashUploadRequest {
   public:
    virtual ~CrashUploadRequest() = default;
    // dump_path is null when the request was refused for having no path.
    virtual void OnComplete(const char* dump_path, bool success) = 0;

    uint64_t size = 80;
    // Required; a null dump_path makes UploadCrashDumpFile refuse the request.
    const char* dump_path = nullptr;
    int32_t crash_time = 0;  // seconds since 1970
    // Optional texts; null ones reach the upload as empty strings.
    const char* process_type = nullptr;
    const char* app_version = nullptr;
    const char* app_minor_version = nullptr;
    const char* build_id = nullptr;
    const char* session_id = nullptr;
    const char* scene = nullptr;
  };

  VeltrinWrapperBase() = default;
  // Not copyable: the lock and the teardown in the destructor belong to one handle.
  VeltrinWrapperBase(const VeltrinWrapperBase&) = delete;
  VeltrinWrapperBase& operator=(const VeltrinWrapperBase&) = delete;
  // Removes the aid's instances, environments, global environment and settings worker.
  ~VeltrinWrapperBase();

  // aid in decimal, "&&", the instance name in UTF-8.
  std::string InstanceKey() const;
  // Shared lock held by the caller.
  std::shared_ptr<Veltrin> GetInstance() const;

  // Calls in the API take this lock shared; only the destructor takes it exclusive.
  RwLock& lock() { return lock_; }
  int64_t aid() const { return aid_; }
  // Called by InitEnv and sets the key used by every later lookup.
  void SetIdentity(int64_t aid, const std::wstring& instance_name);
  // The aid of the global environment registered through this handle.
  void SetGlobalAid(int64_t aid) { global_aid_.store(aid); }

 private:
  RwLock lock_;
  // -1 until InitEnv runs; the destructor then falls back to global_aid_.
  int64_t aid_ = -1;
  std::wstring instance_name_;
  // Atomic because InitGlobalEnv stores it while holding the lock only shared.
  std::atomic<int64_t> global_aid_{-1};
};

// The handle an application holds. CreateVeltrinWrapper sets base, and deleting the handle runs
// the base destructor.
struct VeltrinWrapper {
  std::unique_ptr<VeltrinWrapperBase> base;
};

// A jank dump upload; copied by value.
struct JankUploadRequest {
  // Required; a null file_path drops the upload without any report.
  const char* file_path = nullptr;
  int64_t time = 0;
  const char* process_type = nullptr;
  const char* app_version = nullptr;
  const char* app_minor_version = nullptr;
  const char* build_id = nullptr;
  const char* session_id = nullptr;
  const char* scene = nullptr;
  const char* thread_name = nullptr;
  int64_t thread_index = 0;
  // duration and delay_time default to -1 and are copied into JankInfo unchanged.
  int64_t duration = -1;
  int64_t delay_time = -1;
};

struct TrskInitConfig {
  uint32_t size = 48;
  const char* database_dir = nullptr;
  const char* process_name = nullptr;
  bool lock_guard = true;
  int64_t max_size = 100;  // MB
  int64_t expire_days = 14;
};

using TrskResultCallback = void (*)(bool success, int total, int uploaded, const char* reason);
using TrskDetailCallback = void (*)(void* user_data, bool success, int total, int uploaded,
                                    const char* reason);

VeltrinWrapper* CreateVeltrinWrapper();
void ReleaseVeltrinWrapper(VeltrinWrapper*& handle);

VeltrinGlobalEnvBuilder* CreateGlobalEnvBuilder(int64_t aid);
void ReleaseGlobalEnvBuilder(VeltrinGlobalEnvBuilder*& builder);
void InitGlobalEnv(VeltrinWrapper* handle, VeltrinGlobalEnvBuilder* builder);
void ResetGlobalEnv(VeltrinWrapper* handle, VeltrinGlobalEnvBuilder* builder);

VeltrinEnvBuilder* CreateEnvBuilder(int64_t aid, const char* instance_name);
void ReleaseEnvBuilder(VeltrinEnvBuilder*& builder);
void InitEnv(VeltrinWrapper* handle, VeltrinEnvBuilder* builder);

void SetDebugMode(bool on);
void AddRecordContext(VeltrinWrapper* handle, const char* key, const char* value);

EventRecorder* CreateEventRecorder(VeltrinWrapper* handle, int32_t record_type,
                                   const char* service_name);
EventRecorder* CreateOneShotEventRecorder(VeltrinWrapper* handle, int32_t record_type,
                                          const char* service_name);
void ReleaseEventRecorder(VeltrinWrapper* handle, EventRecorder* recorder);
LogRecorder* CreateLogRecorder(VeltrinWrapper* handle, int32_t record_type, int32_t level);
LogRecorder* CreateOneShotLogRecorder(VeltrinWrapper* handle, int32_t record_type, int32_t level);
void ReleaseLogRecorder(VeltrinWrapper* handle, LogRecorder* recorder);
UserDefinedRecorder* CreateUserDefinedRecorder(VeltrinWrapper* handle, int32_t record_type,
                                               const char* type_name);
void ReleaseUserDefinedRecorder(VeltrinWrapper* handle, UserDefinedRecorder* recorder);

void UploadRecordsImmediately(VeltrinWrapper* handle);
void EnableUpload(VeltrinWrapper* handle);
void RecordNetworkLog(VeltrinWrapper* handle, const char* url, int32_t status_code,
                      const char* request_log);
void ReportLaunch(VeltrinWrapper* handle);
void ReportExit(VeltrinWrapper* handle);
void OpenCloudMessage(VeltrinWrapper* handle, int32_t interval_ms);

// callback may be null.
void UploadCrashDumpFile(VeltrinWrapper* handle, const char* dump_path, int32_t crash_time,
                         VeltrinWrapperBase::UploadCrashDumpCallback* callback);
// OnComplete runs even when the call is refused, with a null path if the request had none.
void UploadCrashDumpFile(VeltrinWrapper* handle, VeltrinWrapperBase::CrashUploadRequest* request);
void UploadCustomException(VeltrinWrapper* handle, const CustomExceptionHandle* exception);
// request->callback hears false when refused, with a null path if file_path was null.
void UploadCustomFile(VeltrinWrapper* handle, const CustomFileUploadRequest* request);
void UploadCustomFile(VeltrinWrapper* handle, const char* path,
                      VeltrinWrapperBase::UploadFileCallback* callback);
// Taken by value and without a callback, so its outcome is not reported.
void UploadJankFile(VeltrinWrapper* handle, JankUploadRequest request);
// The overloads differ only in which callbacks they take. Without an instance, each callback given
// hears failure with zero counts.
void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to);
void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, void* user_data,
                     TrskDetailCallback detail);
// scene null: "upload".
void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, const char* scene,
                     void* user_data, TrskDetailCallback detail);
void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, TrskResultCallback result);
void EnableTrskUploadOnCrash(VeltrinWrapper* handle);

void InitTrsk(VeltrinWrapper* handle, const TrskInitConfig& config);
void InitTrsk(VeltrinWrapper* handle, const char* dir, const char* process_name);
void InitTrsk(VeltrinWrapper* handle, const char* dir, const char* process_name, bool lock_guard);
// Level 2 (info) unless given.
void WriteTrskLine(VeltrinWrapper* handle, const char* tag, const char* text);
void WriteTrskLine(VeltrinWrapper* handle, int level, const char* tag, const char* text);
void FlushTrsk();

void SetExceptionFilterContext(VeltrinWrapper* handle, int types, const char* key,
                               const char* value);
void SetExceptionFilterContext(VeltrinWrapper* handle, const char* key, const char* value);
void SetExceptionFilterMetric(VeltrinWrapper* handle, int types, const char* key, double value);
// Needs no handle: the context is kept process-wide, not per instance.
void SetExceptionDisplayContext(int types, const char* key, const char* value);
void AddExtraCrashContext(const char* key, const char* value);

// This build has no crash handler, memory matrix or performance monitor: these only say so.
bool AddUnhandledSignal(VeltrinWrapper* handle, int signal);
bool AddVehTargetExceptionType(VeltrinWrapper* handle, uint32_t code);
bool DumpAndUploadFulldumpImmediately(VeltrinWrapper* handle);
bool DumpJankAndUploadImmediately(VeltrinWrapper* handle);
bool InitCrashClientOnLinux(VeltrinWrapper* handle);
bool InitCrashClientOnMac(VeltrinWrapper* handle);
bool InitCrashClientOnWin(VeltrinWrapper* handle);
bool InitCrashClientOnWinEarly(VeltrinWrapper* handle);
bool InitCrashServer(VeltrinWrapper* handle);
bool InitCrashServerEarly(VeltrinWrapper* handle);
// pid and fd are set to -1 when they are not null.
bool InitCrashServerOnLinux(VeltrinWrapper* handle, int* pid, int* fd);
bool InitCrashServerOnWin(VeltrinWrapper* handle);
bool InitCrashServerOnWinEarly(VeltrinWrapper* handle);
void SetCrashCallback(VeltrinWrapper* handle, void* callback);
void SetCrashServerIdentifierOnMac(VeltrinWrapper* handle, const char* identifier);
void UseSystemDefaultHandlerOnMac(VeltrinWrapper* handle);
void DisableVectoredExceptionHandler(VeltrinWrapper* handle);
void EnablePassExceptionToOriginalHandler(VeltrinWrapper* handle);
void RefreshCrashContextInCrashServer(VeltrinWrapper* handle);
void SetCrashAnnotation(VeltrinWrapper* handle, const char* key, const char* value);
void SetCrashPostHandlerInCrashServer(VeltrinWrapper* handle, void* handler);
bool HandlerUploadCrashEventIfCrashed(VeltrinWrapper* handle);
bool CropMinidumpData(const char* dump_path);
void NotifyMemoryMatrixProcessExit(VeltrinWrapper* handle);
bool OpenMemoryMatrix(VeltrinWrapper* handle);
void ReportMemoryMatrix(VeltrinWrapper* handle);
void SetPerformanceScene(VeltrinWrapper* handle, const char* scene);
bool StartCPUMonitor(VeltrinWrapper* handle);
bool StartCPUMonitor(VeltrinWrapper* handle, int32_t interval_ms);
bool StartDiskIOMonitor(VeltrinWrapper* handle);
bool StartDiskIOMonitor(VeltrinWrapper* handle, int32_t interval_ms);
bool StartDiskMonitor(VeltrinWrapper* handle);
bool StartMemoryMonitor(VeltrinWrapper* handle);
bool StartMemoryMonitor(VeltrinWrapper* handle, int32_t interval_ms);
// Deprecated: it logs an error and does nothing else.
void SetCrashClientJsStackCallback(VeltrinWrapper* handle, void* callback);

}  // namespace veltrin
