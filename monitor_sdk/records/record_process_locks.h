#pragma once

#include <cstdint>
#include <vector>

namespace veltrin {

// What the record cache needs of the record service that owns it: a lock file held by
// this process while it has record files, and the SDK processes of the aid that still
// hold theirs.
class RecordProcessLocks {
 public:
  virtual ~RecordProcessLocks() = default;

  virtual void LockCurrentProcess() = 0;
  // The current process id and the ids of the other processes whose lock is held. False
  // when that cannot be told (the lock folder is not known any more): then no other
  // process may be taken for ended.
  virtual bool CollectDeadProcessCaches(std::vector<int64_t>* live_pids) = 0;
};

}  // namespace veltrin
