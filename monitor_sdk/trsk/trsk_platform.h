// Handle wrappers and error codes of the trsk library, which stands apart from the SDK's
// base library.
#pragma once

#include <windows.h>

#include <string>

namespace trsk {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The C error number that matches the thread's last Win32 error, or 1001 when there is none.
int LastErrorCode();

uint64_t FileTimeToUnixMs(const FILETIME& time);
uint64_t NowUnixMs();

bool IsRegularFile(const WIN32_FIND_DATAW& data);

}  // namespace trsk
