#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/base_domain_service.h"

namespace veltrin {

class VeltrinEnv;

// Per instance: whether the trsk logs around a crash or jank may follow its dump to the
// service. Switched on from the application's thread, read on the upload runner.
class ExceptionService : public infra::BaseDomainService<> {
 public:
  explicit ExceptionService(std::shared_ptr<VeltrinEnv> env);
  ~ExceptionService() override;

  void EnableTrskUploadOnCrash();
  bool upload_trsk_on_crash() const { return upload_trsk_on_crash_.load(); }
  veltrin_base::FilePath trsk_root() const;
  std::string trsk_process() const;

 private:
  std::shared_ptr<VeltrinEnv> env_;
  mutable std::mutex trsk_mutex_;
  veltrin_base::FilePath trsk_root_;
  std::string trsk_process_;
  std::atomic<bool> upload_trsk_on_crash_{false};
};

}  // namespace veltrin
