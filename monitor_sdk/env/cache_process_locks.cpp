/*
 * Keeps one lock file per SDK process in a shared folder, and uses that folder to tell which
 * processes are still running. LockCurrentProcess creates and locks this process's file once, with
 * a few retries. CollectDeadProcessCaches takes that lock first, then walks the folder. It deletes
 * files nobody holds and collects the pids of files still held. A mutex guards the lock object,
 * and an atomic flag lets later calls skip the mutex once the attempt is made.
 */
#include "monitor_sdk/env/cache_process_locks.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

using veltrin_base::FilePath;
using veltrin_base::kVltError;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

// Five tries 100 ms apart, so at most about half a second of sleeping before giving up.
const int kLockAttempts = 5;
const DWORD kLockRetryMs = 100;

// Decimal text of a whole number, nothing else.
bool ParsePid(const std::string& text, int64_t* pid) {
  // Only ASCII digits pass, so signs, spaces and the empty string fail. For example, "1234" gives
  // 1234 and "-5" is rejected.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // errno is cleared first so only this call's overflow is seen. A value beyond the 64-bit range
  // is rejected rather than clamped.
  if (errno == ERANGE) return false;
  *pid = value;
  return true;
}

}  // namespace

CacheProcessLocks::CacheProcessLocks(LockDir lock_dir, std::string process_type, int64_t pid)
    : lock_dir_(std::move(lock_dir)),
      process_type_(std::move(process_type)),
      pid_(pid),
      listing_([](const FilePath& dir, std::vector<std::wstring>* names) {
        // The default listing; tests replace it through SetListingForTesting.
        return veltrin_base::ListDirectoryNames(dir, veltrin_base::kListBoth, names);
      }) {}

void CacheProcessLocks::LockCurrentProcess() {
  // A double check: the atomic read skips the mutex once the attempt is made, and the second read
  // under the mutex stops two threads from both creating a lock.
  if (tried_.load()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  if (tried_.load()) return;
  const FilePath dir = lock_dir_();
  // An empty folder leaves tried_ false, so a later call tries again.
  if (dir.empty()) return;
  veltrin_base::CreateDirectories(dir);
  auto lock = std::make_unique<ProcessLock>(
      dir.Append(veltrin_base::Utf8ToUtf16(process_type_ + "_" + std::to_string(pid_))));
  bool locked = false;
  for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
    locked = lock->TryLock(true);
    if (!locked) ::Sleep(kLockRetryMs);
  }
  // A failed lock is only logged, and processing continues as if it had succeeded.
  if (!locked) VeltrinLog(kVltWarning, "RecordService", "Failed to lock current process!");
  // Kept either way and never tried again.
  lock_ = std::move(lock);
  tried_.store(true);
}

void CacheProcessLocks::Release() {
  std::lock_guard<std::mutex> hold(mutex_);
  lock_.reset();
}

bool CacheProcessLocks::CollectDeadProcessCaches(std::vector<int64_t>* live_pids) {
  LockCurrentProcess();
  const std::string own_pid = std::to_string(pid_);
  live_pids->clear();
  // This process always counts as live, even when the folder is unknown or unreadable.
  live_pids->push_back(pid_);
  const FilePath dir = lock_dir_();
  if (dir.empty()) return false;
  FilePath own_path;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Read under the mutex, because LockCurrentProcess or Release may change lock_ on another
    // thread.
    if (lock_) own_path = lock_->lock_file();
  }
  // A lock folder that cannot be read tells nothing: every other process may be live.
  std::vector<std::wstring> names;
  if (!listing_(dir, &names)) return false;
  for (const std::wstring& name : names) {
    const FilePath path = dir.Append(name);
    // The own file is skipped; its pid is already in the list.
    if (path == own_path) continue;
    ProcessLock other(path);
    // A file that can be locked has no live holder: it is unlocked again, deleted, and its pid is
    // not reported.
    if (other.TryLock(false)) {
      other.Unlock();
      veltrin_base::DeleteFileLogged(path);
      continue;
    }
    const std::string text = veltrin_base::Utf16ToUtf8(name);
    // Splits at the last underscore, so a type containing underscores stays whole. For example,
    // "main_proc_4321" gives type "main_proc" and pid "4321". A name with no underscore becomes
    // all pid with an empty type.
    const size_t split = text.rfind('_');
    const std::string type = split == std::string::npos ? std::string() : text.substr(0, split);
    const std::string pid = split == std::string::npos ? text : text.substr(split + 1);
    bool live = true;
    if (type == process_type_ && pid != own_pid) {
      // A process of the own type that holds its file keeps others from deleting it.
      DWORD error = 0;
      // Only a delete that fails with a sharing violation keeps the file live. A successful delete
      // or any other error counts as dead, and that pid is left out.
      live = !veltrin_base::DeleteFileWithError(path, &error) && error == ERROR_SHARING_VIOLATION;
    }
    if (!live) continue;
    int64_t value = 0;
    // A name whose pid part is not plain digits is logged and left out of the list.
    if (!ParsePid(pid, &value)) {
      VeltrinLog(kVltError, "vlt_record", "parse lock pid error");
      continue;
    }
    live_pids->push_back(value);
  }
  return true;
}

}  // namespace veltrin
