#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "monitor_sdk/base/timer.h"
#include "monitor_sdk/env/base_domain_service.h"
#include "monitor_sdk/state/sdk_clock.h"

namespace veltrin {

class RecordService;
class VeltrinEnv;

// Where the service reads the time; tests give their own.
struct ProcessStateClock {
  std::function<WallClock::time_point()> wall_now = [] { return WallClock::now(); };
  std::function<int64_t()> steady_ms = [] { return SteadyMilliseconds(); };
};

// Launch, exit and once-a-day active records of the instance's process.
class ProcessStateService
    : public infra::BaseDomainService<std::shared_ptr<RecordService>> {
 public:
  enum State : int32_t { kNothing = 0, kLaunched = 2, kExited = 3 };
  enum Kind : int32_t { kLaunch = 1, kActive = 2, kExit = 3 };

  explicit ProcessStateService(std::shared_ptr<VeltrinEnv> env,
                               ProcessStateClock clock = ProcessStateClock());
  ~ProcessStateService() override;

  void Inject(std::shared_ptr<RecordService> records) override;

  void ReportLaunch();
  void ReportExit();
  // The timer's function and its interval function.
  void ReportActive();
  int64_t NextDetectionDelay();

  int32_t state() const { return state_.load(); }

 private:
  void _Save(Kind kind);

  std::shared_ptr<RecordService> records_;
  std::shared_ptr<VeltrinEnv> env_;
  ProcessStateClock clock_;
  std::atomic<int32_t> state_{kNothing};
  std::unique_ptr<veltrin_base::Timer> timer_;
  bool first_interval_ = true;
  int64_t last_active_tick_ = 0;
  int64_t current_tick_ = 0;
};

}  // namespace veltrin
