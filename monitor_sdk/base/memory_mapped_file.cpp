/*
 * Maps a whole file into memory through one file mapping object and one view, owning the file, the
 * mapping handle and the view together. If any step of Initialize fails, _CloseHandles releases
 * everything, and the object returns to its unmapped state. The destructor uses the same release.
 */
#include "monitor_sdk/base/memory_mapped_file.h"

#include <utility>

#include "monitor_sdk/base/log_message.h"

namespace veltrin_base {

MemoryMappedFile::~MemoryMappedFile() { _CloseHandles(); }

bool MemoryMappedFile::Initialize(File file, Access access) {
  // On refusal, the File argument is not taken over; it is destroyed when the parameter goes out
  // of scope.
  if (IsValid()) return false;
  file_ = std::move(file);
  if (!file_.IsValid()) {
    _CloseHandles();
    return false;
  }
  const int64_t length = file_.GetLength();
  // Zero length is rejected along with errors, because a mapping sized by the file needs a
  // non-empty file.
  if (length <= 0) {
    VLT_DLOG(kLogError) << "[Veltrin] Failed to get file size";
    _CloseHandles();
    return false;
  }
  // Maximum size 0, 0 sizes the mapping to the file's current length; page protection follows the
  // access mode.
  mapping_.reset(::CreateFileMappingW(file_.handle(), nullptr,
                                      access == kReadOnly ? PAGE_READONLY : PAGE_READWRITE, 0,
                                      0, nullptr));
  if (!mapping_.is_valid()) {
    VLT_DLOG(kLogError) << "[Veltrin] CreateFileMapping failed " << ::GetLastError();
    _CloseHandles();
    return false;
  }
  void* view = ::MapViewOfFile(mapping_.get(),
                               access == kReadOnly ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, 0);
  if (!view) {
    VLT_DLOG(kLogError) << "[Veltrin] MapViewOfFile failed " << ::GetLastError();
    _CloseHandles();
    return false;
  }
  data_ = static_cast<uint8_t*>(view);
  // The length is the one read before mapping, which matches the view because the mapping was
  // sized from the file.
  length_ = length;
  return true;
}

// Releases in dependency order: view, then mapping, then file. It can run again on an already
// released object, because each member is reset.
void MemoryMappedFile::_CloseHandles() {
  if (data_) ::UnmapViewOfFile(data_);
  data_ = nullptr;
  length_ = 0;
  mapping_.reset();
  file_.Close();
}

}  // namespace veltrin_base
