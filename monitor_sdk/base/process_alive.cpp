#include "monitor_sdk/base/process_alive.h"

#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {

bool IsProcessAlive(DWORD pid) {
  if (pid == 0) return false;
  ScopedKernelHandle process(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.is_valid()) {
    const DWORD error = ::GetLastError();
    // No process has this id.
    if (error == ERROR_INVALID_PARAMETER) return false;
    VeltrinLog(kVltDebug, "vlt_process", "OpenProcess %lu failed, error=%d", pid,
               static_cast<int>(error));
    return error == ERROR_ACCESS_DENIED;
  }
  // An ended process stays openable while anyone holds a handle to it.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace veltrin_base
