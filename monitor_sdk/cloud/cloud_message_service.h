#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "monitor_sdk/base/timer.h"
#include "monitor_sdk/cloud/cloud_command_dispatcher.h"
#include "monitor_sdk/env/base_domain_service.h"

namespace veltrin {

class ExceptionService;
class NetworkService;
class VeltrinEnv;

// Polls the monitoring service for cloud commands on a timer of its own and hands them
// to their processors. Nothing polls until the host program opens cloud messages.
class CloudMessageService
    : public infra::BaseDomainService<std::shared_ptr<NetworkService>,
                                      std::shared_ptr<ExceptionService>>,
      public std::enable_shared_from_this<CloudMessageService> {
 public:
  static constexpr int32_t kMinIntervalMs = 30000;

  explicit CloudMessageService(std::shared_ptr<VeltrinEnv> env);
  ~CloudMessageService() override;

  void Inject(std::shared_ptr<NetworkService> network,
              std::shared_ptr<ExceptionService> exceptions) override;

  void Open(int32_t interval_ms);
  void PollCloudCommands();

  int32_t interval_ms() const { return interval_ms_; }

 private:
  std::shared_ptr<VeltrinEnv> env_;
  std::atomic<bool> opened_{false};
  int32_t interval_ms_ = 0;
  std::unique_ptr<CloudCommandDispatcher> dispatcher_;
  std::shared_ptr<NetworkService> network_;
  std::unique_ptr<veltrin_base::Timer> timer_;
};

}  // namespace veltrin
