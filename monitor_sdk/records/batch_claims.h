#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"

namespace veltrin {

// The ready files that one process has taken for the batch it is sending:
//   <work dir>\sending\<aid>\<pid>_<n>\<path below ready\<aid>\>
// A file is taken by one rename out of ready\<aid>\, which only one process can make, so
// no other process (nor an earlier version, which reads only ready\) sends it while the
// batch is in flight. A file answered 204 that cannot be deleted gets a "<name>.sent"
// marker beside it: it is never sent again. When the process has ended, the next one
// gives its unmarked files back to ready\ and deletes the marked ones.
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
  // Gives back what processes whose pid is not in live_pids had taken, and what an ended
  // process of this process's pid had.
  void ReturnEnded(const std::vector<int64_t>& live_pids);

  const veltrin_base::FilePath& root() const { return root_; }

 private:
  veltrin_base::FilePath _OwnDir();
  void _ReturnFolder(const veltrin_base::FilePath& folder);
  bool _ReturnFrom(const veltrin_base::FilePath& folder, const veltrin_base::FilePath& path);

  veltrin_base::FilePath root_;
  veltrin_base::FilePath ready_dir_;
  std::wstring pid_text_;
  std::wstring own_name_;
  bool own_dir_checked_ = false;
};

}  // namespace veltrin
