#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/env/process_lock.h"

namespace veltrin {

// The ready files that one process has taken for the batch it is sending:
//   <work dir>\sending\<aid>\<pid>_<n>\<path below ready\<aid>\>
// A file is taken by one rename out of ready\<aid>\, which only one process can make, so
// no other process (nor an earlier version, which reads only ready\) sends it while the
// batch is in flight. A file answered 204 that cannot be deleted gets a "<name>.sent"
// marker beside it: it is never sent again. Each process holds the lock file
// "<pid>_<n>.lock" beside its folder from its first claim on, which two processes of one
// pid text cannot both hold; when no one holds it any more the process has ended, and the
// next one gives its unmarked files back to ready\ and deletes the marked ones.
class BatchClaims {
 public:
  BatchClaims(const veltrin_base::FilePath& work_dir, int64_t aid,
              const veltrin_base::FilePath& ready_dir, const std::wstring& pid_text);
  ~BatchClaims();
  BatchClaims(const BatchClaims&) = delete;
  BatchClaims& operator=(const BatchClaims&) = delete;

  // The path of the taken file; empty when another process took it first or it cannot
  // be moved.
  veltrin_base::FilePath Claim(const veltrin_base::FilePath& ready_path);
  // Back to ready\, where it was taken from.
  bool Return(const veltrin_base::FilePath& claimed_path);
  // Marks a file whose batch was answered 204 but which could not be deleted.
  bool MarkSent(const veltrin_base::FilePath& claimed_path);
  // Gives back what ended processes had taken: those whose folder lock is free, and of
  // folders without a lock (made by an earlier version) those whose pid is not in
  // live_pids or is this process's.
  void ReturnEnded(const std::vector<int64_t>& live_pids);

  const veltrin_base::FilePath& root() const { return root_; }
  // As when the process is killed: the system lets go of the folder's lock.
  void DropLockForTesting() { own_lock_.reset(); }

 private:
  // Empty when no folder name could be locked.
  veltrin_base::FilePath _OwnDir();
  bool _TakeOwnFolder();
  void _ReturnFolder(const veltrin_base::FilePath& folder);
  bool _ReturnFrom(const veltrin_base::FilePath& folder, const veltrin_base::FilePath& path);

  veltrin_base::FilePath root_;
  veltrin_base::FilePath ready_dir_;
  std::wstring pid_text_;
  std::wstring own_name_;
  std::unique_ptr<ProcessLock> own_lock_;
};

}  // namespace veltrin
