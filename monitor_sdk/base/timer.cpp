/*
 * Runs a callback again and again on a thread of its own. Start claims running_ and launches
 * _ThreadMain, which may run the callback once and then loops: it gets the interval, waits in
 * _WaitFor and runs the callback. Stop clears running_ under mutex_, signals wake_ and joins, so
 * no callback runs after Stop returns.
 */
#include "monitor_sdk/base/timer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {

namespace {

constexpr char kTag[] = "vlt_timer";
// Long waits are split so that the wait's own deadline arithmetic never overflows.
constexpr int64_t kMaxSingleWaitMs = 3600LL * 1000;

// Values above the int64_t range are capped, so UINT64_MAX becomes INT64_MAX ms instead of turning
// into a negative interval.
int64_t ClampInterval(uint64_t interval_ms) {
  return static_cast<int64_t>(
      std::min<uint64_t>(interval_ms, std::numeric_limits<int64_t>::max()));
}

}  // namespace

Timer::Timer(Func func, uint64_t interval_ms, bool run_at_start)
    : func_(std::move(func)),
      interval_ms_(ClampInterval(interval_ms)),
      computed_(false),
      run_at_start_(run_at_start) {
  VeltrinLog(kVltVerbose, kTag, "This timer interval is fixed %lld ms.",
             static_cast<long long>(interval_ms_));
}

Timer::Timer(Func func, IntervalFunc interval_func, bool run_at_start)
    : func_(std::move(func)),
      interval_func_(std::move(interval_func)),
      interval_ms_(0),
      computed_(true),
      run_at_start_(run_at_start) {}

Timer::~Timer() {
  // An owner that forgot Stop must not leave a thread running on a destroyed timer.
  Stop();
  // A thread that ended by itself (illegal interval) is still joinable.
  if (thread_.joinable()) thread_.join();
}

void Timer::Start() {
  bool expected = false;
  // Only the caller that flips running_ from false to true launches a thread, so a second Start
  // while running does nothing.
  if (!running_.compare_exchange_strong(expected, true)) return;
  // Assigning over a joinable std::thread terminates the program, so any earlier thread is joined
  // first.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread(&Timer::_ThreadMain, this);
}

void Timer::Stop() {
  {
    // Cleared under the mutex: the thread either sees it before waiting or is woken.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_.load()) return;
    running_.store(false);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Timer::_WaitFor(int64_t interval_ms) {
  const auto now = std::chrono::steady_clock::now();
  const int64_t room_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::time_point::max() - now)
                              .count();
  // The deadline is capped at the clock's latest time point, so adding a huge interval to now
  // cannot overflow.
  const auto deadline = now + std::chrono::milliseconds(std::min(interval_ms, room_ms));
  std::unique_lock<std::mutex> lock(mutex_);
  // running_ is checked again here under mutex_. A Stop made after _ThreadMain's unlocked check,
  // for example while interval_func_ ran, therefore ends the wait instead of being missed.
  while (running_.load()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const auto step = std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(kMaxSingleWaitMs));
    wake_.wait_for(lock, step, [this] { return !running_.load(); });
  }
  return false;
}

void Timer::_ThreadMain() {
  if (run_at_start_ && func_) func_();
  for (;;) {
    if (!running_.load()) return;
    int64_t interval = interval_ms_;
    if (computed_ && interval_func_) {
      interval = interval_func_();
      VeltrinLog(kVltVerbose, kTag, "This timer interval is %lld ms which calculated by external.",
                 static_cast<long long>(interval));
    }
    // A zero or negative interval ends the thread but leaves running_ set, so Start does nothing
    // until Stop or the destructor clears it.
    if (interval <= 0) {
      VeltrinLog(kVltError, kTag, "Timer wait time <= 0, which is illegal.");
      return;
    }
    if (!_WaitFor(interval)) {
      VeltrinLog(kVltInfo, kTag, "Timer is not running. Exits.");
      return;
    }
    if (func_) {
      DebugOutput(kTag, "Timer executes timed func.");
      func_();
    }
  }
}

}  // namespace veltrin_base
