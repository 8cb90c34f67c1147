#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace veltrin_base {

// Objects that cost more to build than to use, lent out to one thread at a time and kept
// for the next one. Not thread_local: MinGW's emulated thread-local storage frees an
// object's memory before its destructor runs at thread end.
template <typename T>
class ReusePool {
 public:
  explicit ReusePool(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}
  ReusePool(const ReusePool&) = delete;
  ReusePool& operator=(const ReusePool&) = delete;

  // Gives the object back to its pool when it goes out of scope.
  class Lease {
   public:
    Lease(ReusePool* pool, std::unique_ptr<T> object) : pool_(pool), object_(std::move(object)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_->_GiveBack(std::move(object_)); }
    T* operator->() const { return object_.get(); }
    T& operator*() const { return *object_; }

   private:
    ReusePool* pool_;
    std::unique_ptr<T> object_;
  };

  Lease Take() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<T> object = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(object));
      }
    }
    return Lease(this, make_());
  }

 private:
  void _GiveBack(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> hold(mutex_);
    idle_.push_back(std::move(object));
  }

  std::function<std::unique_ptr<T>()> make_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace veltrin_base
