#include "monitor_sdk/base/sequenced_task_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace veltrin_base {

namespace {

constexpr int64_t kNanosPerMilli = 1000000;
// Long waits are split so that the wait's own deadline arithmetic never overflows.
constexpr int64_t kMaxSingleWaitNs = 3600LL * 1000 * kNanosPerMilli;
// After a task, the worker watches for the next post this long before it sleeps. Waking a
// sleeping worker is a system call on the posting thread, tens of microseconds under
// Wine: an application posting a burst would pay it for every record.
constexpr int64_t kSpinBeforeSleepNs = 200 * 1000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Entry {
  SequencedTaskRunner::Task task;
  int64_t due;
  uint64_t sequence;
};

// std::push_heap keeps the greatest on top; "greater" here is due first, posted first.
bool RunsLater(const Entry& a, const Entry& b) {
  if (a.due != b.due) return a.due > b.due;
  return a.sequence > b.sequence;
}

}  // namespace

struct SequencedTaskRunner::State {
  std::vector<Entry> heap;
  uint64_t next_sequence = 0;
  // next_sequence, readable without the mutex: a spinning worker sees a post by it.
  std::atomic<uint64_t> posted{0};
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended_cv;
  bool waiting = false;
  bool stopped = false;
  bool ended = false;
};

SequencedTaskRunner::SequencedTaskRunner() : state_(std::make_shared<State>()) {
  worker_ = std::thread(&SequencedTaskRunner::_WorkerLoop, state_);
}

SequencedTaskRunner::~SequencedTaskRunner() {
  if (_OnWorkerThread()) {
    Stop();
    worker_.detach();
    return;
  }
  StopAndJoin();
}

void SequencedTaskRunner::PostTask(Task task) { PostDelayedTask(std::move(task), 0); }

void SequencedTaskRunner::PostDelayedTask(Task task, uint64_t delay_ms) {
  const int64_t now = NowNs();
  const uint64_t room_ms =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - now) / kNanosPerMilli;
  const int64_t due = delay_ms > room_ms ? std::numeric_limits<int64_t>::max()
                                         : now + static_cast<int64_t>(delay_ms) * kNanosPerMilli;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->heap.push_back(Entry{std::move(task), due, state_->next_sequence++});
  std::push_heap(state_->heap.begin(), state_->heap.end(), RunsLater);
  state_->posted.store(state_->next_sequence, std::memory_order_release);
  if (state_->waiting) state_->wake.notify_one();
}

bool SequencedTaskRunner::IsRunning() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !state_->stopped && !state_->ended;
}

void SequencedTaskRunner::Stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopped) return;
  state_->stopped = true;
  if (state_->waiting) state_->wake.notify_one();
}

void SequencedTaskRunner::StopAndJoin() {
  Stop();
  if (worker_.joinable() && !_OnWorkerThread()) worker_.join();
}

bool SequencedTaskRunner::StopAndJoinFor(uint64_t timeout_ms) {
  Stop();
  if (!worker_.joinable() || _OnWorkerThread()) return true;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    ended = state_->ended_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                      [this] { return state_->ended; });
  }
  if (!ended) {
    worker_.detach();
    return false;
  }
  worker_.join();
  return true;
}

bool SequencedTaskRunner::_OnWorkerThread() const {
  return worker_.get_id() == std::this_thread::get_id();
}

void SequencedTaskRunner::_WorkerLoop(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  bool ran = false;
  while (!state->stopped) {
    const bool due_now = !state->heap.empty() && state->heap.front().due <= NowNs();
    if (ran && !due_now) {
      ran = false;
      // Not waiting: a post meanwhile needs no wake-up. Stop is seen once the spin ends.
      const uint64_t seen = state->next_sequence;
      lock.unlock();
      const int64_t until = NowNs() + kSpinBeforeSleepNs;
      while (state->posted.load(std::memory_order_acquire) == seen && NowNs() < until) {
        YieldProcessor();
      }
      lock.lock();
      continue;
    }
    if (state->heap.empty()) {
      state->waiting = true;
      state->wake.wait(lock);
      state->waiting = false;
      continue;
    }
    const int64_t now = NowNs();
    const int64_t due = state->heap.front().due;
    if (due > now) {
      state->waiting = true;
      state->wake.wait_for(lock, std::chrono::nanoseconds(std::min(due - now, kMaxSingleWaitNs)));
      state->waiting = false;
      continue;
    }
    std::pop_heap(state->heap.begin(), state->heap.end(), RunsLater);
    Task task = std::move(state->heap.back().task);
    state->heap.pop_back();
    lock.unlock();
    if (task) task();
    // The task may hold the last reference to this runner's owner; it is released here,
    // outside the mutex.
    task = nullptr;
    ran = true;
    lock.lock();
  }
  state->ended = true;
  state->ended_cv.notify_all();
}

}  // namespace veltrin_base
