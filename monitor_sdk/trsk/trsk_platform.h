// Handle wrappers and error codes of the trsk library, which stands apart from the SDK's
// base library.
#pragma once

#include <windows.h>

#include <string>

namespace trsk {

// Owns a handle that |Close| releases; null and INVALID_HANDLE_VALUE both mean none.
template <BOOL(WINAPI* Close)(HANDLE)>
class ScopedGenericHandle {
 public:
  ScopedGenericHandle() = default;
  explicit ScopedGenericHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedGenericHandle() { Reset(); }
  ScopedGenericHandle(ScopedGenericHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedGenericHandle& operator=(ScopedGenericHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedGenericHandle(const ScopedGenericHandle&) = delete;
  ScopedGenericHandle& operator=(const ScopedGenericHandle&) = delete;

  bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (valid()) Close(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

using ScopedHandle = ScopedGenericHandle<CloseHandle>;
using ScopedFindHandle = ScopedGenericHandle<FindClose>;

// The C error number that matches the thread's last Win32 error, or 1001 when there is none.
int LastErrorCode();

uint64_t FileTimeToUnixMs(const FILETIME& time);
uint64_t NowUnixMs();

bool IsRegularFile(const WIN32_FIND_DATAW& data);

}  // namespace trsk
