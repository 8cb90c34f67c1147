#pragma once

#include <windows.h>

#include <cstdint>

namespace veltrin_base {

// Makes the disk hold bytes [from, to) of an open file before a mapping touches them, and
// sets the file's end at |to| (a longer file is cut there). Extending a file, by
// SetEndOfFile or by a mapping larger than the file, need not reserve space: on a nearly
// full disk the first write into such a page faults in whichever thread makes it. The
// bytes are therefore written (as zeros, through WriteFile), which the disk must refuse
// at once when it cannot supply them. False on failure, with the thread's last error
// (ERROR_DISK_FULL when the disk is full) and the file ending at |from|.
bool AllocateFileBytes(HANDLE file, int64_t from, int64_t to);

}  // namespace veltrin_base
