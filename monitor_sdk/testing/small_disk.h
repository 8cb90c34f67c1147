#pragma once

// For tests registered with SMALL_DISK (tools/small-disk.sh): a scratch folder on the
// test's own small disk, and a filler file that leaves the disk as full as a case needs.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "monitor_sdk/base/file_allocation.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"

namespace veltrin {

class SmallDisk {
 public:
  SmallDisk() {
    wchar_t root[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"ORVEL_SMALL_DISK", root, MAX_PATH) == 0) return;
    dir_ = std::make_unique<veltrin_base::ScopedTempDir>(veltrin_base::FilePath(root));
    filler_.reset(::CreateFileW(dir_->path().Append(L"filler").value().c_str(),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() { filler_.reset(); }

  // False when the test was not started on a small disk.
  bool ok() const { return dir_ && filler_.is_valid(); }
  veltrin_base::FilePath Sub(const wchar_t* name) const { return dir_->path().Append(name); }

  uint64_t FreeBytes() const {
    ULARGE_INTEGER free = {};
    ::GetDiskFreeSpaceExW(dir_->path().value().c_str(), &free, nullptr, nullptr);
    return free.QuadPart;
  }
  // Grows or cuts the filler so that about |free_bytes| of the disk stay free (a page or
  // so more: the last pages of a file system may not all be given to one file).
  bool LeaveFree(uint64_t free_bytes) {
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(filler_.get(), &size)) return false;
    const int64_t target = size.QuadPart + static_cast<int64_t>(FreeBytes()) -
                           static_cast<int64_t>(free_bytes);
    if (target < 0) return false;
    if (target == size.QuadPart) return true;
    if (target < size.QuadPart)
      return veltrin_base::AllocateFileBytes(filler_.get(), target, target);
    static const char kZeros[4096] = {};
    LARGE_INTEGER end = {};
    if (!::SetFilePointerEx(filler_.get(), end, nullptr, FILE_END)) return false;
    for (int64_t at = size.QuadPart; at < target;) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(sizeof(kZeros), target - at));
      if (!::WriteFile(filler_.get(), kZeros, chunk, &wrote, nullptr) || wrote == 0) break;
      at += wrote;
    }
    return FreeBytes() <= free_bytes + 16384;
  }
  bool Release() { return LeaveFree(FreeBytes() + FillerSize()); }

 private:
  uint64_t FillerSize() const {
    LARGE_INTEGER size = {};
    ::GetFileSizeEx(filler_.get(), &size);
    return static_cast<uint64_t>(size.QuadPart);
  }

  std::unique_ptr<veltrin_base::ScopedTempDir> dir_;
  veltrin_base::ScopedFileHandle filler_;
};

}  // namespace veltrin
