#pragma once

#include <windows.h>

// Move-only owner of a Win32 handle. Closing keeps the thread's last error, so a caller
// can still log the error of the call that failed before the handle went.
template <typename Traits>
class CScopedHandle {
 public:
  CScopedHandle() = default;
  explicit CScopedHandle(HANDLE handle) : handle_(handle) {}
  CScopedHandle(CScopedHandle&& other) noexcept : handle_(other.release()) {}
  CScopedHandle& operator=(CScopedHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  CScopedHandle(const CScopedHandle&) = delete;
  CScopedHandle& operator=(const CScopedHandle&) = delete;
  ~CScopedHandle() { reset(); }

  bool valid() const { return Traits::IsValid(handle_); }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = Traits::Invalid();
    return handle;
  }
  void reset(HANDLE handle = Traits::Invalid()) {
    if (Traits::IsValid(handle_)) {
      const DWORD error = GetLastError();
      Traits::Close(handle_);
      SetLastError(error);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = Traits::Invalid();
};

// Files: CreateFileW fails with INVALID_HANDLE_VALUE; other kernel calls with null.
struct KernelHandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct FindHandleTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};

using CScopedKernelHandle = CScopedHandle<KernelHandleTraits>;
using CScopedFindHandle = CScopedHandle<FindHandleTraits>;
