/*
 * Gives the application a flat handle API over the SDK. Most calls find the handle's Veltrin
 * instance and pass the call on to it, turning C strings and function pointers into the
 * std::string and std::function forms the instance takes. A few calls go straight to process-wide
 * stores in veltrin_base or the trsk log. The instance is found by the key that InitEnv builds
 * from the aid and instance name, so InitEnv must run before recorders or uploads can reach one.
 * Lookups here hold the handle's lock shared, and the destructor holds it exclusive while it tears
 * down every instance under the aid. Uploads that take a callback report failure themselves when
 * no instance takes them, so the caller hears back either way.
 */
#include "monitor_sdk/api/veltrin_wrapper.h"

#include <chrono>
#include <vector>

#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/api/wrapper_instance.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/settings/settings_manager.h"
#include "monitor_sdk/state/sdk_self_monitor.h"
#include "monitor_sdk/util/sdk_utils.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltError;
using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

// What an upload's callback hears when the handle has no instance to upload with.
constexpr char kNoInstanceReason[] = "SDK not initialized";

// Turns null into an empty string, because std::string must not be built from a null pointer; the
// CrashInfo and JankInfo text fields go through here.
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The instance of the handle for a recorder that is made even without one.
std::shared_ptr<Veltrin> InstanceOrNone(VeltrinWrapper* handle) {
  // A null result from BaseOf gives no instance, so the one-shot recorders below get a null
  // instance instead of failing.
  VeltrinWrapperBase* base = BaseOf(handle);
  if (!base) return nullptr;
  // The shared lock keeps the destructor, which takes this lock exclusive, from removing instances
  // between the key lookup and the copy of the shared_ptr.
  SharedLockGuard hold(base->lock());
  return base->GetInstance();
}

// Writes two error lines: the name of the operation, then the word the VLT_UNSUPPORTED macros pass
// for the feature this build lacks.
void Unsupported(const char* operation, const char* word) {
  VeltrinLog(kVltError, "vlt_wrapper", "Error: call %s on wrong platfrom or version!", operation);
  VeltrinLog(kVltError, "vlt_wrapper", "Error: This is %s - version!", word);
}

// The request UploadCrashDumpFile builds around the caller's callback.
class CallbackCrashUploadRequest : public VeltrinWrapperBase::CrashUploadRequest {
 public:
  // dump_path points into path_, so the base-class pointer stays valid for exactly as long as the
  // request lives.
  CallbackCrashUploadRequest(std::string path, VeltrinWrapperBase::UploadCrashDumpCallback* callback)
      : path_(std::move(path)), callback_(callback) {
    dump_path = path_.c_str();
  }

  // Runs once per request, whether the upload ended or was refused, and ends with delete this. The
  // request must therefore come from new, and nothing may touch it after this call.
  void OnComplete(const char* /*dump_path*/, bool success) override {
    if (callback_) {
      callback_->OnComplete(success);
    } else {
      // The header allows a null callback, so in that case the result is only logged.
      VeltrinLog(kVltError, "vlt_upload", "callback of UploadCrashDumpFile has been released");
    }
    delete this;
  }

 private:
  std::string path_;
  VeltrinWrapperBase::UploadCrashDumpCallback* callback_;
};

// True when the instance took the request: it completes the request exactly once.
bool HandOverCrashRequest(VeltrinWrapper* handle, VeltrinWrapperBase::CrashUploadRequest* request) {
  // Copies every text field out of the request first, so the CrashInfo and path the instance gets
  // do not point into a request that deletes itself on completion.
  CrashInfo crash;
  crash.crash_time = request->crash_time;
  crash.process_type = Text(request->process_type);
  crash.app_version = Text(request->app_version);
  crash.app_minor_version = Text(request->app_minor_version);
  crash.build_id = Text(request->build_id);
  crash.session_id = Text(request->session_id);
  crash.scene = Text(request->scene);
  // Both callers have already rejected a null dump_path, so this constructor never receives null.
  const std::string path = request->dump_path;
  // The completion lambda captures only the request pointer. When the upload ends, OnComplete gets
  // the dump path that the instance reports.
  return WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->UploadCrashFile(path, crash, [request](const std::string& dump, bool success) {
      request->OnComplete(dump.c_str(), success);
    });
  });
}

// Shared body of the four UploadTrskFiles overloads. Each overload passes null for what it lacks,
// and a null function pointer leaves its std::function empty, so the instance gets no callback for
// it.
void DoUploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, const char* scene,
                       void* user_data, TrskResultCallback result, TrskDetailCallback detail) {
  ExternalUploadService::TrskResultCallback on_result;
  if (result) {
    on_result = [result](bool success, int total, int uploaded, const std::string& reason) {
      result(success, total, uploaded, reason.c_str());
    };
  }
  ExternalUploadService::TrskDetailCallback on_detail;
  if (detail) {
    on_detail = [detail](void* data, bool success, int total, int uploaded,
                         const std::string& reason) {
      detail(data, success, total, uploaded, reason.c_str());
    };
  }
  const std::string scene_text = scene ? scene : "upload";
  const bool handed_over = WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->UploadTrskFiles(from, to, scene_text, user_data, on_result, on_detail);
  });
  // When no instance took the call, every callback that was given hears failure with zero counts
  // and kNoInstanceReason, and detail also gets user_data back. Example: UploadTrskFiles(h, 0, 10,
  // cb) on a handle without an instance calls cb(false, 0, 0, reason).
  if (handed_over) return;
  if (result) result(false, 0, 0, kNoInstanceReason);
  if (detail) detail(user_data, false, 0, 0, kNoInstanceReason);
}

}  // namespace

// --- handle -------------------------------------------------------------------------------

std::string VeltrinWrapperBase::InstanceKey() const { return MakeInstanceKey(aid_, instance_name_); }

// Before InitEnv sets the identity, aid_ is -1 and the key is built from that.
std::shared_ptr<Veltrin> VeltrinWrapperBase::GetInstance() const {
  return GetOrCreateVeltrin(InstanceKey());
}

void VeltrinWrapperBase::SetIdentity(int64_t aid, const std::wstring& instance_name) {
  aid_ = aid;
  instance_name_ = instance_name;
}

VeltrinWrapperBase::~VeltrinWrapperBase() {
  VeltrinLog(kVltDebug, "vlt_", "delete start");
  // Waits for every call that holds the lock shared, so no lookup through this handle runs during
  // teardown.
  ExclusiveLockGuard hold(lock_);
  VeltrinLog(kVltDebug, "vlt_", "delete veltrin start");
  // A prefix test: the teardown of aid 7777 must leave 17777's instances alone.
  const std::string prefix = InstanceKeyPrefix(aid_);
  {
    // Removes every instance under the aid's prefix from the registry and returns them, so the
    // three passes below work on the same set.
    const auto released = RemoveVeltrins(prefix);
    // Every instance counts what it leaves before any of them waits, or a kill during one
    // wait would leave the records of the instances after it uncounted; begun together,
    // their waits also end together. The settings worker's lock is one such wait: it is
    // held while the settings compile.
    for (const auto& instance : released) instance.second->BeginRelease();
    // Settings are dropped after every instance has begun its release and before any instance
    // shuts down.
    for (const auto& instance : released)
      SettingsManager::Get().RemoveInstance(aid_, instance.first);
    // Here, whoever holds an instance last: nothing of its uploads may run after the
    // release returns.
    for (const auto& instance : released) instance.second->Shutdown();
  }
  VeltrinLog(kVltDebug, "vlt_", "delete veltrin end");
  // Environments are unregistered by the same prefix, after their instances are gone.
  UnregisterEnvs(prefix);
  // A handle whose environment was never set up owns no global environment of another
  // handle: only the one registered through it.
  const int64_t global_aid = aid_ != -1 ? aid_ : global_aid_.load();
  bool found = false;
  bool last = false;
  if (global_aid != -1) {
    // The registry is held only for the find and erase; DestroyWorker and StopCore run after the
    // guard has gone.
    GuardedAccess<GlobalEnvRegistry> registry(GetGlobalEnvRegistry());
    if (registry) {
      auto entry = registry->find(global_aid);
      // An entry whose value is null is left in place and counts as not found.
      if (entry != registry->end() && entry->second) {
        registry->erase(entry);
        found = true;
        // True only when this erase emptied the registry.
        last = registry->empty();
      }
    }
  }
  if (found) SettingsManager::Get().DestroyWorker(global_aid);
  // The self-monitor was started by the first global environment; with the last one gone
  // its threads end too.
  if (last) SdkSelfMonitor::Get().StopCore();
  VeltrinLog(kVltDebug, "vlt_", "delete end");
}

// The handle and its base are created together here. Deleting the handle in ReleaseVeltrinWrapper
// runs the base destructor through the unique_ptr.
VeltrinWrapper* CreateVeltrinWrapper() {
  auto* handle = new VeltrinWrapper();
  handle->base.reset(new VeltrinWrapperBase());
  return handle;
}

// Takes the pointer by reference so the caller's copy becomes null; a null handle deletes nothing.
void ReleaseVeltrinWrapper(VeltrinWrapper*& handle) {
  delete handle;
  handle = nullptr;
}

// --- environments -------------------------------------------------------------------------

VeltrinGlobalEnvBuilder* CreateGlobalEnvBuilder(int64_t aid) {
  return new VeltrinGlobalEnvBuilder(aid);
}

void ReleaseGlobalEnvBuilder(VeltrinGlobalEnvBuilder*& builder) {
  delete builder;
  builder = nullptr;
}

// builder is dereferenced without a check and must not be null. The global aid is recorded on the
// handle only when the builder reports success, and the destructor relies on it when aid_ was
// never set.
void InitGlobalEnv(VeltrinWrapper* handle, VeltrinGlobalEnvBuilder* builder) {
  VeltrinWrapperBase* base = BaseOf(handle);
  if (!base) {
    VeltrinLog(kVltError, "veltrin", kNotInitialized);
    return;
  }
  {
    SharedLockGuard hold(base->lock());
    if (builder->InitGlobalEnv()) base->SetGlobalAid(builder->aid());
  }
  // Logged whether or not the global environment init succeeded.
  VeltrinLog(kVltInfo, "vlt_wrapper", "Veltrin version : %s; /MD version; No Crashpad; No Perf; No Zelvix; ",
             GetSdkVersionText().c_str());
}

// The builder is reset even when the handle has no instance; only the record-config refresh needs
// one.
void ResetGlobalEnv(VeltrinWrapper* handle, VeltrinGlobalEnvBuilder* builder) {
  VeltrinWrapperBase* base = BaseOf(handle);
  if (!base) {
    VeltrinLog(kVltError, "veltrin", kNotInitialized);
    return;
  }
  SharedLockGuard hold(base->lock());
  builder->ResetGlobalEnv();
  std::shared_ptr<Veltrin> instance = base->GetInstance();
  if (!instance) {
    VeltrinLog(kVltError, "veltrin", kNotInitialized);
    return;
  }
  instance->ChangeRecordConfig();
}

VeltrinEnvBuilder* CreateEnvBuilder(int64_t aid, const char* instance_name) {
  return new VeltrinEnvBuilder(aid, instance_name);
}

void ReleaseEnvBuilder(VeltrinEnvBuilder*& builder) {
  delete builder;
  builder = nullptr;
}

// Sets the aid and name that InstanceKey builds from, then registers the builder under that key.
// Every later lookup through this handle uses that key. builder must not be null.
void InitEnv(VeltrinWrapper* handle, VeltrinEnvBuilder* builder) {
  VeltrinWrapperBase* base = BaseOf(handle);
  if (!base) {
    VeltrinLog(kVltError, "veltrin", kNotInitialized);
    return;
  }
  SharedLockGuard hold(base->lock());
  base->SetIdentity(builder->aid(), builder->instance_name());
  RegisterEnv(base->InstanceKey(), *builder);
}

void SetDebugMode(bool on) { veltrin_base::SetDebugMode(on); }

// The bool from WithInstance is ignored, so without an instance the context is dropped silently.
void AddRecordContext(VeltrinWrapper* handle, const char* key, const char* value) {
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->AddRecordContext(key, value);
  });
}

// --- recorders ----------------------------------------------------------------------------

EventRecorder* CreateEventRecorder(VeltrinWrapper* handle, int32_t record_type,
                                   const char* service_name) {
  // A null service_name skips the lookup. Both that case and a missing instance return null and
  // log only at debug level.
  std::shared_ptr<Veltrin> instance = service_name ? InstanceOrNone(handle) : nullptr;
  if (!instance) {
    VeltrinLog(kVltDebug, "veltrin", "ERROR: service_name is nullptr or SDK ISN'T INITIALIZED YET");
    return nullptr;
  }
  return new EventRecorder(std::move(instance), record_type, service_name, false);
}

EventRecorder* CreateOneShotEventRecorder(VeltrinWrapper* handle, int32_t record_type,
                                          const char* service_name) {
  // Made even with no instance or a null name: InstanceOrNone may give null, and Text turns a null
  // name into an empty one.
  return new EventRecorder(InstanceOrNone(handle), record_type, Text(service_name), true);
}

// The handle is not used; deleting a null recorder does nothing.
void ReleaseEventRecorder(VeltrinWrapper* /*handle*/, EventRecorder* recorder) { delete recorder; }

LogRecorder* CreateLogRecorder(VeltrinWrapper* handle, int32_t record_type, int32_t level) {
  LogRecorder* recorder = nullptr;
  // recorder stays null unless the lambda runs, so a handle without an instance gets null back.
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    recorder = new LogRecorder(instance, record_type, level, false);
  });
  return recorder;
}

LogRecorder* CreateOneShotLogRecorder(VeltrinWrapper* handle, int32_t record_type, int32_t level) {
  return new LogRecorder(InstanceOrNone(handle), record_type, level, true);
}

void ReleaseLogRecorder(VeltrinWrapper* /*handle*/, LogRecorder* recorder) { delete recorder; }

UserDefinedRecorder* CreateUserDefinedRecorder(VeltrinWrapper* handle, int32_t record_type,
                                               const char* type_name) {
  // The type name is checked before any instance lookup. The log prints "(null)" for a null name
  // because %s must not receive null.
  if (!UserDefinedRecorder::IsValidTypeName(type_name)) {
    VeltrinLog(kVltError, "veltrin", "CreateUserDefinedRecorder: %s type is invalid",
               type_name ? type_name : "(null)");
    return nullptr;
  }
  UserDefinedRecorder* recorder = nullptr;
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    recorder = new UserDefinedRecorder(instance, record_type, type_name);
  });
  return recorder;
}

void ReleaseUserDefinedRecorder(VeltrinWrapper* /*handle*/, UserDefinedRecorder* recorder) {
  delete recorder;
}

// --- records and uploads ------------------------------------------------------------------

void UploadRecordsImmediately(VeltrinWrapper* handle) {
  WithInstance(handle, [](const std::shared_ptr<Veltrin>& instance) { instance->UploadNow(); });
}

void EnableUpload(VeltrinWrapper* handle) {
  WithInstance(handle, [](const std::shared_ptr<Veltrin>& instance) { instance->Upload(); });
}

void ReportLaunch(VeltrinWrapper* handle) {
  WithInstance(handle, [](const std::shared_ptr<Veltrin>& instance) { instance->ReportLaunch(); });
}

void ReportExit(VeltrinWrapper* handle) {
  WithInstance(handle, [](const std::shared_ptr<Veltrin>& instance) { instance->ReportExit(); });
}

void OpenCloudMessage(VeltrinWrapper* handle, int32_t interval_ms) {
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->OpenCloudMessage(interval_ms);
  });
}

void UploadCrashDumpFile(VeltrinWrapper* handle, const char* dump_path, int32_t crash_time,
                         VeltrinWrapperBase::UploadCrashDumpCallback* callback) {
  // A null path never builds a request; the callback, if any, hears false at once.
  if (!dump_path) {
    VeltrinLog(kVltError, "vlt_upload", "failed to upload crash file due to invalid request");
    if (callback) callback->OnComplete(false);
    return;
  }
  // Owns itself from here: OnComplete deletes it, whether it is reached through the instance or
  // through the refusal below.
  auto* request = new CallbackCrashUploadRequest(dump_path, callback);
  request->crash_time = crash_time;
  // The request is the SDK's own: refused, it still tells the caller and goes.
  if (!HandOverCrashRequest(handle, request)) request->OnComplete(dump_path, false);
}

void UploadCrashDumpFile(VeltrinWrapper* handle, VeltrinWrapperBase::CrashUploadRequest* request) {
  // A request without a path still gets its single OnComplete, with a null path, so it can still
  // delete itself.
  if (!request || !request->dump_path) {
    VeltrinLog(kVltError, "vlt_upload", "failed to upload crash file due to invalid request");
    if (request) request->OnComplete(nullptr, false);
    return;
  }
  // Refused, the request still hears so, once, as the callback form's does.
  if (!HandOverCrashRequest(handle, request)) request->OnComplete(request->dump_path, false);
}

void UploadCustomException(VeltrinWrapper* handle, const CustomExceptionHandle* exception) {
  if (!exception || !exception->object) {
    VeltrinLog(kVltError, "vlt_upload", "failed to upload custom exception due to invalid request");
    return;
  }
  // Works on a copy, so the caller's object is left unchanged.
  CustomException copy = *exception->object;
  // Only a zero timestamp is filled in, with the current wall-clock time in milliseconds since the
  // epoch; any non-zero value is kept as given.
  if (copy.timestamp == 0) {
    copy.timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  }
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->UploadCustomException(copy);
  });
}

void UploadCustomFile(VeltrinWrapper* handle, const CustomFileUploadRequest* request) {
  // A null path reports failure with a null path. A refusal for want of an instance reports
  // failure with the request's path instead.
  if (!request || !request->file_path) {
    VeltrinLog(kVltError, "vlt_wrapper", "file path is null");
    if (request && request->callback) request->callback(nullptr, false);
    return;
  }
  const bool handed_over = WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->UploadCustomFile(*request);
  });
  if (!handed_over && request->callback) request->callback(request->file_path, false);
}

void UploadCustomFile(VeltrinWrapper* handle, const char* path,
                      VeltrinWrapperBase::UploadFileCallback* callback) {
  if (!path) {
    VeltrinLog(kVltError, "vlt_wrapper", "file path or callback is null");
    if (callback) callback->OnComplete(false);
    return;
  }
  // The instance's upload takes a wide path, so the UTF-8 text is converted first.
  const std::wstring wide = veltrin_base::Utf8ToUtf16(path);
  const bool handed_over = WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    // A null callback is still handed over; the lambda checks it so completion then does nothing.
    instance->UploadCustomFileWithCallback(wide, [callback](bool success) {
      if (callback) callback->OnComplete(success);
    });
  });
  if (!handed_over && callback) callback->OnComplete(false);
}

// Taken by value and flattened into JankInfo and path, so no pointer in the request is used after
// the call. No callback is passed, so the caller does not learn the outcome, and a refusal is
// silent.
void UploadJankFile(VeltrinWrapper* handle, JankUploadRequest request) {
  if (!request.file_path) {
    VeltrinLog(kVltError, "vlt_upload", "failed to upload jank file due to invalid request");
    return;
  }
  JankInfo jank;
  jank.time = request.time;
  jank.process_type = Text(request.process_type);
  jank.app_version = Text(request.app_version);
  jank.app_minor_version = Text(request.app_minor_version);
  jank.build_id = Text(request.build_id);
  jank.session_id = Text(request.session_id);
  jank.scene = Text(request.scene);
  jank.thread_name = Text(request.thread_name);
  jank.thread_index = request.thread_index;
  jank.duration = request.duration;
  jank.delay_time = request.delay_time;
  const std::string path = request.file_path;
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->UploadJankFile(path, jank, nullptr);
  });
}

void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to) {
  DoUploadTrskFiles(handle, from, to, nullptr, nullptr, nullptr, nullptr);
}

void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, void* user_data,
                     TrskDetailCallback detail) {
  DoUploadTrskFiles(handle, from, to, nullptr, user_data, nullptr, detail);
}

void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, const char* scene,
                     void* user_data, TrskDetailCallback detail) {
  DoUploadTrskFiles(handle, from, to, scene, user_data, nullptr, detail);
}

void UploadTrskFiles(VeltrinWrapper* handle, int32_t from, int32_t to, TrskResultCallback result) {
  DoUploadTrskFiles(handle, from, to, nullptr, nullptr, result, nullptr);
}

void EnableTrskUploadOnCrash(VeltrinWrapper* handle) {
  WithInstance(handle, [](const std::shared_ptr<Veltrin>& instance) {
    instance->EnableTrskUploadOnCrash();
  });
}

// --- trsk log -----------------------------------------------------------------------------

void WriteTrskLine(VeltrinWrapper* handle, const char* tag, const char* text) {
  WriteTrskLine(handle, 2, tag, text);
}

// The handle is not used; lines go to the SDK-wide trsk log. A null tag or text drops the line
// without a log.
void WriteTrskLine(VeltrinWrapper* /*handle*/, int level, const char* tag, const char* text) {
  if (!tag || !text) return;
  WriteSdkTrskLine(level, tag, text);
}

void FlushTrsk() { FlushSdkTrsk(); }

// --- exception contexts -------------------------------------------------------------------

void SetExceptionFilterContext(VeltrinWrapper* handle, int types, const char* key,
                               const char* value) {
  // A null key or value is rejected with a warning before the instance lookup.
  if (!key || !value) {
    VeltrinLog(kVltWarning, "vlt",
               "Failed to set %d type exception filter context. Key/value is null.", types);
    return;
  }
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->SetFilterContext(types, key, value);
  });
}

void SetExceptionFilterContext(VeltrinWrapper* handle, const char* key, const char* value) {
  // This form targets kCrashType only.
  SetExceptionFilterContext(handle, kCrashType, key, value);
}

void SetExceptionFilterMetric(VeltrinWrapper* handle, int types, const char* key, double value) {
  if (!key) {
    VeltrinLog(kVltWarning, "vlt", "Failed to set %d type exception filter metric. Key is null.",
               types);
    return;
  }
  WithInstance(handle, [&](const std::shared_ptr<Veltrin>& instance) {
    instance->SetFilterMetric(types, key, value);
  });
}

// Needs no handle: it writes to the veltrin_base global context for the given types, not to any
// instance.
void SetExceptionDisplayContext(int types, const char* key, const char* value) {
  if (!key || !value) {
    VeltrinLog(kVltWarning, "vlt",
               "Failed to set %d type exception display context. Key/value is null.", types);
    return;
  }
  veltrin_base::AddGlobalContext(types, key, value);
}

// Uses the same global store as SetExceptionDisplayContext, fixed to kCrashContext. A rejected
// call logs an error here, where that one logs a warning.
void AddExtraCrashContext(const char* key, const char* value) {
  if (!key || !value) {
    VeltrinLog(kVltError, "vlt_crash", "Invalid extra crash context. Key or value is null.");
    return;
  }
  veltrin_base::AddGlobalContext(veltrin_base::kCrashContext, key, value);
}

// --- what this build does not have --------------------------------------------------------

#define VLT_UNSUPPORTED_BOOL(name, word, ...) \
  bool name(__VA_ARGS__) {                    \
    Unsupported(#name, word);                 \
    return false;                             \
  }
// Both macros define a function with unnamed parameters of the given types. #name makes the logged
// operation name match the function.
#define VLT_UNSUPPORTED_VOID(name, word, ...) \
  void name(__VA_ARGS__) { Unsupported(#name, word); }

// Overloads such as the two StartCPUMonitor forms each get their own definition, both logging the
// same name.
VLT_UNSUPPORTED_BOOL(AddUnhandledSignal, "uncertain", VeltrinWrapper*, int)
VLT_UNSUPPORTED_BOOL(AddVehTargetExceptionType, "uncertain", VeltrinWrapper*, uint32_t)
VLT_UNSUPPORTED_BOOL(DumpAndUploadFulldumpImmediately, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(DumpJankAndUploadImmediately, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashClientOnLinux, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashClientOnMac, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashClientOnWin, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashClientOnWinEarly, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashServer, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashServerEarly, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashServerOnWin, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(InitCrashServerOnWinEarly, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(SetCrashCallback, "uncertain", VeltrinWrapper*, void*)
VLT_UNSUPPORTED_VOID(SetCrashServerIdentifierOnMac, "uncertain", VeltrinWrapper*, const char*)
VLT_UNSUPPORTED_VOID(UseSystemDefaultHandlerOnMac, "uncertain", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(DisableVectoredExceptionHandler, "nocrashpad", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(EnablePassExceptionToOriginalHandler, "nocrashpad", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(RefreshCrashContextInCrashServer, "nocrashpad", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(SetCrashAnnotation, "nocrashpad", VeltrinWrapper*, const char*, const char*)
VLT_UNSUPPORTED_VOID(SetCrashPostHandlerInCrashServer, "nocrashpad", VeltrinWrapper*, void*)
VLT_UNSUPPORTED_BOOL(HandlerUploadCrashEventIfCrashed, "no crashpad", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(CropMinidumpData, "no crashpad - or linux", const char*)
VLT_UNSUPPORTED_VOID(NotifyMemoryMatrixProcessExit, "nomatrix", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(OpenMemoryMatrix, "nomatrix", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(ReportMemoryMatrix, "nomatrix", VeltrinWrapper*)
VLT_UNSUPPORTED_VOID(SetPerformanceScene, "noperformance", VeltrinWrapper*, const char*)
VLT_UNSUPPORTED_BOOL(StartCPUMonitor, "noperformance", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(StartCPUMonitor, "noperformance", VeltrinWrapper*, int32_t)
VLT_UNSUPPORTED_BOOL(StartDiskIOMonitor, "noperformance", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(StartDiskIOMonitor, "noperformance", VeltrinWrapper*, int32_t)
VLT_UNSUPPORTED_BOOL(StartDiskMonitor, "noperformance", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(StartMemoryMonitor, "noperformance", VeltrinWrapper*)
VLT_UNSUPPORTED_BOOL(StartMemoryMonitor, "noperformance", VeltrinWrapper*, int32_t)

#undef VLT_UNSUPPORTED_BOOL
#undef VLT_UNSUPPORTED_VOID

bool InitCrashServerOnLinux(VeltrinWrapper* /*handle*/, int* pid, int* fd) {
  // Besides logging, sets each out-parameter it is given to -1, so the caller never reads an unset
  // pid or fd.
  Unsupported("InitCrashServerOnLinux", "uncertain");
  if (pid) *pid = -1;
  if (fd) *fd = -1;
  return false;
}

// Logs that the call is deprecated, without calling Unsupported, and does nothing else.
void SetCrashClientJsStackCallback(VeltrinWrapper* /*handle*/, void* /*callback*/) {
  VeltrinLog(kVltError, "vlt_crash",
             "SetCrashClientJsStackCallback is deprecated. This is an invalid operation.");
}

}  // namespace veltrin
