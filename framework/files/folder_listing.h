#pragma once

#include <windows.h>

#include <vector>

#include "framework/files/relative_open.h"

namespace Utils {

// A held folder's entries, read through its handle one batch at a time: what the listing
// keeps is one buffer of a fixed size, however many entries the folder has, so that a
// walk holding a listing on each of hundreds of levels stays small. The handle's own
// position carries the listing on, so entries deleted meanwhile do not disturb it.
class CFolderListing {
 public:
  explicit CFolderListing(HANDLE folder);

  // The next entry but "." and ".."; false at the end and on a failure (failed()).
  bool Next(FolderEntry* entry);
  bool failed() const { return error_ != ERROR_SUCCESS; }
  DWORD error() const { return error_; }

 private:
  bool ReadBatch();

  HANDLE folder_;
  std::vector<LONGLONG> buffer_;  // aligned for the records
  size_t at_ = 0;                 // the next record's offset in buffer_
  bool have_batch_ = false;
  bool started_ = false;
  bool ended_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace Utils
