#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace veltrin_base {

// One worker thread running posted tasks one at a time, each once its due time on the
// steady clock has come; tasks due at the same time run in posting order. Held by
// shared pointer; the worker runs from construction until Stop.
class SequencedTaskRunner {
 public:
  using Task = std::function<void()>;

  SequencedTaskRunner();
  SequencedTaskRunner(const SequencedTaskRunner&) = delete;
  SequencedTaskRunner& operator=(const SequencedTaskRunner&) = delete;
  // Stops and joins; on the worker's own thread (the last reference dropped by one of
  // its tasks) it stops and lets the worker end by itself.
  ~SequencedTaskRunner();

  void PostTask(Task task);
  void PostDelayedTask(Task task, uint64_t delay_ms);
  bool IsRunning() const;
  // Tasks still queued are never run.
  void Stop();
  void StopAndJoin();
  // The same, waiting at most timeout_ms for the running task; a worker still busy then
  // is left to end by itself, touching nothing of the runner's owner. False in that case.
  bool StopAndJoinFor(uint64_t timeout_ms);

 private:
  struct State;

  bool _OnWorkerThread() const;
  static void _WorkerLoop(std::shared_ptr<State> state);

  // Shared with the worker, so that a worker left to end by itself never touches a
  // destroyed runner.
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace veltrin_base
