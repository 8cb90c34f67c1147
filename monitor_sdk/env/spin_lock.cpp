/*
 * Acquires the spin lock by swapping 0 for 1, yielding the processor after every 4000 failed
 * tries.
 */
#include "monitor_sdk/env/spin_lock.h"

#include <windows.h>

namespace veltrin {

void SpinLock::lock() {
  int attempts = 0;
  for (;;) {
    // A failed exchange overwrites expected, so it is reset on each try.
    uint32_t expected = 0;
    if (word_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                    std::memory_order_relaxed))
      return;
    if (++attempts >= 4000) {
      ::SwitchToThread();
      attempts = 0;
    }
  }
}

}  // namespace veltrin
