#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "monitor_sdk/env/spin_lock.h"

namespace veltrin {

// Counts the uses of a guarded object so that its destruction waits for them and later
// uses find it gone.
struct dstr_lock_t {
  std::mutex mutex;
  std::condition_variable cv;
  bool destroying = false;
  int users = 0;

  void AddUse();
  void ReleaseUse();
  void BeginDestroy();
  void EndDestroy();
};

template <typename T>
class WeakWrapper;

template <typename T>
class WeakHandler {
 public:
  virtual ~WeakHandler() = default;

  std::shared_ptr<dstr_lock_t> lock = std::make_shared<dstr_lock_t>();
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  WeakWrapper<T>* target = nullptr;
};

template <typename T>
class WeakWrapper : public WeakHandler<T> {
 public:
  WeakWrapper() { this->target = this; }
  WeakWrapper(const WeakWrapper&) = delete;
  WeakWrapper& operator=(const WeakWrapper&) = delete;

  T object;
};

template <typename T>
struct GuardedRef {
  std::shared_ptr<dstr_lock_t> lock;
  std::shared_ptr<bool> alive;
  WeakWrapper<T>* target = nullptr;
};

// While it lives the guarded object cannot be destroyed; get() is null once it is gone.
template <typename T>
class GuardedAccess {
 public:
  explicit GuardedAccess(GuardedRef<T> ref) : ref_(std::move(ref)) {
    if (ref_.lock) ref_.lock->AddUse();
  }
  ~GuardedAccess() {
    if (ref_.lock) ref_.lock->ReleaseUse();
  }
  GuardedAccess(const GuardedAccess&) = delete;
  GuardedAccess& operator=(const GuardedAccess&) = delete;

  T* get() const {
    if (!ref_.lock || !ref_.alive || !*ref_.alive || !ref_.target) return nullptr;
    return &ref_.target->object;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  GuardedRef<T> ref_;
};

// One process-wide object per registry. Static destruction at exit runs the destructor;
// calls that arrive after it find an unavailable registry instead of a destroyed one.
template <typename T>
class RegistryHolder {
 public:
  RegistryHolder() : wrapper_(new WeakWrapper<T>()) {}
  RegistryHolder(const RegistryHolder&) = delete;
  RegistryHolder& operator=(const RegistryHolder&) = delete;

  ~RegistryHolder() {
    spin_.lock();
    destroyed_ = true;
    spin_.unlock();
    std::shared_ptr<dstr_lock_t> lock = wrapper_->lock;
    std::shared_ptr<bool> alive = wrapper_->alive;
    lock->BeginDestroy();
    *alive = false;
    wrapper_->target = nullptr;
    lock->EndDestroy();
    wrapper_.reset();
  }

  GuardedRef<T> Ref() {
    GuardedRef<T> ref;
    spin_.lock();
    if (!destroyed_) {
      ref.lock = wrapper_->lock;
      ref.alive = wrapper_->alive;
      ref.target = wrapper_->target;
    }
    spin_.unlock();
    return ref;
  }

 private:
  bool destroyed_ = false;
  SpinLock spin_;
  std::unique_ptr<WeakWrapper<T>> wrapper_;
};

}  // namespace veltrin
