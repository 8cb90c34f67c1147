/*
 * Takes and releases a per-process lock on one file. TryLock opens the file for reading and
 * writing with exclusive sharing when no handle is held, then locks it exclusively. Unlock unlocks
 * and closes the handle but leaves the file, and the destructor calls Unlock.
 */
#include "monitor_sdk/env/process_lock.h"

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::File;
using veltrin_base::kVltError;
using veltrin_base::VeltrinLog;

bool ProcessLock::TryLock(bool recreate) {
  // Only an open handle is closed and its file deleted, so the open below creates a fresh file.
  if (file_.IsValid() && recreate) {
    file_.Close();
    veltrin_base::DeleteFile(lock_file_);
  }
  if (!file_.IsValid()) {
    file_ = File(lock_file_, File::kFileOpenAlways | File::kFileRead | File::kFileWrite |
                                 File::kFileExclusiveRead | File::kFileExclusiveWrite);
    if (!file_.IsValid()) {
      VeltrinLog(kVltError, "vlt_file", "TryLock open errno = %d, lock_file_ = %s",
                 static_cast<int>(file_.os_error()), lock_file_.AsUTF8().c_str());
      return false;
    }
  }
  if (file_.Lock(File::kLockExclusive) != veltrin_base::FILE_OK) {
    VeltrinLog(kVltError, "vlt_file", "TryLock LockFileEx failed, lock_file_ = %s, errno = %d",
               lock_file_.AsUTF8().c_str(), static_cast<int>(::GetLastError()));
    return false;
  }
  return true;
}

void ProcessLock::Unlock() {
  if (!file_.IsValid()) return;
  file_.Unlock();
  file_.Close();
}

}  // namespace veltrin
