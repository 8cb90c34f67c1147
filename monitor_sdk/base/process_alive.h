#pragma once

#include <windows.h>

namespace veltrin_base {

// True while the process with this id runs; 0 names no process. A process that exists but
// may not be opened by this one counts as running.
bool IsProcessAlive(DWORD pid);

}  // namespace veltrin_base
