/*
 * Counts readers and writers under one mutex. writers_ includes waiting writers, so readers wait
 * while any writer waits or writes. Writers wait for the readers to drain and for the current
 * writer to leave.
 */
#include "monitor_sdk/env/rw_lock.h"

namespace veltrin {

void RwLock::LockShared() {
  std::unique_lock<std::mutex> hold(mutex_);
  ++waiting_;
  readers_cv_.wait(hold, [this] { return writers_ == 0; });
  --waiting_;
  readers_ += 1;
}

void RwLock::UnlockShared() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (readers_ == 0) return;
  readers_ -= 1;
  // Only the last reader to leave wakes a writer.
  if (readers_ == 0) writers_cv_.notify_one();
}

void RwLock::LockExclusive() {
  std::unique_lock<std::mutex> hold(mutex_);
  writers_ += 1;
  ++waiting_;
  writers_cv_.wait(hold, [this] { return readers_ == 0 && !writing_; });
  --waiting_;
  writing_ = true;
}

void RwLock::UnlockExclusive() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (writers_ == 0) return;
  writing_ = false;
  writers_ -= 1;
  // Another writer is waiting, so it goes before any reader.
  if (writers_ > 0) {
    writers_cv_.notify_one();
  } else {
    readers_cv_.notify_all();
  }
}

int32_t RwLock::WaitingForTesting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

}  // namespace veltrin
