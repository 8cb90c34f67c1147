/*
 * Use counting behind GuardedAccess and RegistryHolder: a new use waits while destruction runs,
 * and BeginDestroy waits until every counted use has been released.
 */
#include "monitor_sdk/env/registry_guard.h"

namespace veltrin {

void dstr_lock_t::AddUse() {
  std::unique_lock<std::mutex> hold(mutex);
  cv.wait(hold, [this] { return !destroying; });
  users += 1;
}

void dstr_lock_t::ReleaseUse() {
  std::lock_guard<std::mutex> hold(mutex);
  users -= 1;
  cv.notify_all();
}

void dstr_lock_t::BeginDestroy() {
  std::unique_lock<std::mutex> hold(mutex);
  destroying = true;
  cv.wait(hold, [this] { return users <= 0; });
}

void dstr_lock_t::EndDestroy() {
  std::lock_guard<std::mutex> hold(mutex);
  destroying = false;
  // Wakes blocked AddUse calls, which then find the object marked gone.
  cv.notify_all();
}

}  // namespace veltrin
