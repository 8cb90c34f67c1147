#pragma once

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_path.h"

namespace veltrin {

// A lock file held open with no sharing and locked exclusively: while its process lives
// no other process can open or delete it, and the system lets go of both when the
// process dies.
class ProcessLock {
 public:
  explicit ProcessLock(const veltrin_base::FilePath& lock_file) : lock_file_(lock_file) {}
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
  virtual ~ProcessLock() { Unlock(); }

  // True when this object now holds the lock; recreate starts over from a fresh file.
  bool TryLock(bool recreate);
  // Keeps the file on disk.
  void Unlock();

  const veltrin_base::FilePath& lock_file() const { return lock_file_; }

 private:
  veltrin_base::FilePath lock_file_;
  veltrin_base::File file_;
};

}  // namespace veltrin
