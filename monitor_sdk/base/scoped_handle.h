/*
 * Holds one Windows handle and closes it when it is replaced or dropped, through a traits struct
 * that gives the handle type, its empty value and its close call. Ownership passes only by move,
 * which leaves the source empty. Four traits cover files, kernel objects, find searches and
 * registry keys.
 */
#pragma once

#include <windows.h>

namespace veltrin_base {

// Move-only owner of a Windows handle; Traits says what "invalid" is and how to close.
template <typename Traits>
class ScopedGeneric {
 public:
  using Handle = typename Traits::Handle;

  ScopedGeneric() : handle_(Traits::Invalid()) {}
  explicit ScopedGeneric(Handle handle) : handle_(handle) {}
  // The source is emptied, so only one of the two objects closes the handle.
  ScopedGeneric(ScopedGeneric&& other) noexcept : handle_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ~ScopedGeneric() { reset(); }

  bool is_valid() const { return handle_ != Traits::Invalid(); }
  Handle get() const { return handle_; }
  Handle release() {
    Handle h = handle_;
    handle_ = Traits::Invalid();
    return h;
  }
  // Closes the held handle; true when nothing was held or the close succeeded.
  bool reset(Handle handle = Traits::Invalid()) {
    bool ok = true;
    // A failed close still drops the old handle; the result only reports the failure.
    if (handle_ != Traits::Invalid()) ok = Traits::Close(handle_);
    handle_ = handle;
    return ok;
  }

 private:
  Handle handle_;
};

struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return ::CloseHandle(h) != FALSE; }
};

// Same close as for files, but functions such as OpenThread report failure with null, not
// INVALID_HANDLE_VALUE.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle h) { return ::CloseHandle(h) != FALSE; }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return ::FindClose(h) != FALSE; }
};

// RegCloseKey returns an error code rather than a BOOL, hence the comparison with ERROR_SUCCESS.
struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle h) { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};

using ScopedFileHandle = ScopedGeneric<FileHandleTraits>;
using ScopedKernelHandle = ScopedGeneric<KernelHandleTraits>;
using ScopedFindHandle = ScopedGeneric<FindHandleTraits>;
using ScopedRegKey = ScopedGeneric<RegKeyTraits>;

}  // namespace veltrin_base
