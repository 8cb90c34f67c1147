/*
 * Keeps one instance's switch for sending trsk logs after a crash or jank dump.
 * EnableTrskUploadOnCrash sets the atomic flag and then copies the open log's root and process
 * name under trsk_mutex_. The two getters return copies under the same mutex.
 */
#include "monitor_sdk/exceptions/exception_service.h"

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/log/sdk_trsk.h"

namespace veltrin {

ExceptionService::ExceptionService(std::shared_ptr<VeltrinEnv> env) : env_(std::move(env)) {}

ExceptionService::~ExceptionService() {
  veltrin_base::VeltrinLog(veltrin_base::kVltInfo, "vlt_crash", "~ExceptionService");
}

void ExceptionService::EnableTrskUploadOnCrash() {
  veltrin_base::VeltrinLog(veltrin_base::kVltInfo, "vlt_crash",
                           "Enable vlt uploads latest 1h trsk files if crash");
  upload_trsk_on_crash_.store(true);
  std::lock_guard<std::mutex> hold(trsk_mutex_);
  // GetSdkTrskInfo leaves both fields as they were when no trsk log is open, so they keep their
  // earlier values until a log exists.
  GetSdkTrskInfo(&trsk_root_, &trsk_process_);
}

veltrin_base::FilePath ExceptionService::trsk_root() const {
  std::lock_guard<std::mutex> hold(trsk_mutex_);
  return trsk_root_;
}

std::string ExceptionService::trsk_process() const {
  std::lock_guard<std::mutex> hold(trsk_mutex_);
  return trsk_process_;
}

}  // namespace veltrin
