#pragma once

#include <atomic>
#include <cstdint>

namespace veltrin {

// Held only to copy a few values; after 4000 failed attempts in a row the waiter yields,
// so that it cannot starve the holder on one processor.
class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  void unlock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> word_{0};
};

}  // namespace veltrin
