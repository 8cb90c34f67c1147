#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/process_lock.h"
#include "monitor_sdk/records/record_process_locks.h"

namespace veltrin {

// The lock files of the SDK processes of one aid, <lock dir>\<process type>_<pid>: this
// process holds its own from its first record file on, and the ones nobody holds any more
// tell which prepare files were left by processes that have ended.
class CacheProcessLocks : public RecordProcessLocks {
 public:
  // Empty when the folder is not known any more (the owner logs why).
  using LockDir = std::function<veltrin_base::FilePath()>;

  CacheProcessLocks(LockDir lock_dir, std::string process_type, int64_t pid);
  CacheProcessLocks(const CacheProcessLocks&) = delete;
  CacheProcessLocks& operator=(const CacheProcessLocks&) = delete;

  void LockCurrentProcess() override;
  bool CollectDeadProcessCaches(std::vector<int64_t>* live_pids) override;
  // Lets go of this process's lock; its file stays for the next process to clear.
  void Release();

  // The lock folder's names; false when they cannot be read.
  using Listing = std::function<bool(const veltrin_base::FilePath&, std::vector<std::wstring>*)>;
  void SetListingForTesting(Listing listing) { listing_ = std::move(listing); }

 private:
  LockDir lock_dir_;
  std::string process_type_;
  int64_t pid_;
  std::mutex mutex_;
  std::atomic<bool> tried_{false};
  std::unique_ptr<ProcessLock> lock_;
  Listing listing_;
};

}  // namespace veltrin
