#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace veltrin_base {

// Runs func on a thread of its own, again and again, after a fixed interval or one that
// interval_func computes before each wait. Stop wakes a waiting thread at once and
// returns only when func can no longer run; a stopped timer may be started again.
class Timer {
 public:
  using Func = std::function<void()>;
  using IntervalFunc = std::function<int64_t()>;

  Timer(Func func, uint64_t interval_ms, bool run_at_start);
  Timer(Func func, IntervalFunc interval_func, bool run_at_start);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  // Stops first when the owner has not.
  ~Timer();

  void Start();
  void Stop();

 private:
  void _ThreadMain();
  // False when Stop ended the wait.
  bool _WaitFor(int64_t interval_ms);

  Func func_;
  IntervalFunc interval_func_;
  int64_t interval_ms_;
  bool computed_;
  std::atomic<bool> running_{false};
  bool run_at_start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace veltrin_base
