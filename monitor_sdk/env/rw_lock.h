#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veltrin {

// Writer-preferring: a waiting writer keeps new readers out, and a leaving writer hands
// the lock to the next writer before any reader.
class RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void LockShared();
  void UnlockShared();
  void LockExclusive();
  void UnlockExclusive();
  // The threads asleep in a Lock call: a test sees who is kept out.
  int32_t WaitingForTesting();

 private:
  std::mutex mutex_;
  std::condition_variable readers_cv_;
  std::condition_variable writers_cv_;
  std::atomic<int32_t> readers_{0};
  std::atomic<int32_t> writers_{0};
  std::atomic<bool> writing_{false};
  int32_t waiting_ = 0;
};

class SharedLockGuard {
 public:
  explicit SharedLockGuard(RwLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~SharedLockGuard() { lock_.UnlockShared(); }
  SharedLockGuard(const SharedLockGuard&) = delete;
  SharedLockGuard& operator=(const SharedLockGuard&) = delete;

 private:
  RwLock& lock_;
};

class ExclusiveLockGuard {
 public:
  explicit ExclusiveLockGuard(RwLock& lock) : lock_(lock) { lock_.LockExclusive(); }
  ~ExclusiveLockGuard() { lock_.UnlockExclusive(); }
  ExclusiveLockGuard(const ExclusiveLockGuard&) = delete;
  ExclusiveLockGuard& operator=(const ExclusiveLockGuard&) = delete;

 private:
  RwLock& lock_;
};

}  // namespace veltrin
