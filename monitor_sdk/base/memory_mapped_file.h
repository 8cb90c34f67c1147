#pragma once

#include <cstdint>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {

// A view of a whole file. Writes through a read-write view reach the file even when the
// process dies before unmapping.
class MemoryMappedFile {
 public:
  enum Access { kReadOnly = 0, kReadWrite = 1 };

  MemoryMappedFile() = default;
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  // Takes the file over; false when already mapped or on failure (all released).
  bool Initialize(File file, Access access);
  bool IsValid() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  int64_t length() const { return length_; }

 private:
  void _CloseHandles();

  File file_;
  uint8_t* data_ = nullptr;
  int64_t length_ = 0;
  ScopedKernelHandle mapping_;
};

}  // namespace veltrin_base
