#pragma once

// The flat API's way to a handle's instance, shared by the object files the API calls are
// split over.

#include <memory>

#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

constexpr char kNotInitialized[] = "ERROR: SDK ISN'T INITIALIZED YET";

// The handle's state; null for a null handle (one that ReleaseVeltrinWrapper has set to
// null, say), which has no instance.
inline VeltrinWrapperBase* BaseOf(VeltrinWrapper* handle) {
  return handle ? handle->base.get() : nullptr;
}

// Runs fn with the handle's instance under the handle's shared lock, or logs that there
// is none. True when fn ran.
template <typename Fn>
bool WithInstance(VeltrinWrapper* handle, Fn fn) {
  VeltrinWrapperBase* base = BaseOf(handle);
  if (!base) {
    veltrin_base::VeltrinLog(veltrin_base::kVltError, "veltrin", kNotInitialized);
    return false;
  }
  SharedLockGuard hold(base->lock());
  std::shared_ptr<Veltrin> instance = base->GetInstance();
  if (!instance) {
    veltrin_base::VeltrinLog(veltrin_base::kVltError, "veltrin", kNotInitialized);
    return false;
  }
  fn(instance);
  return true;
}

}  // namespace veltrin
