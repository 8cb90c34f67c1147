/*
 * Adapts the trsk library to Windows: it maps the thread's last Win32 error to a C errno value,
 * reads the wall clock in Unix milliseconds, tells regular files from directory and device
 * entries, and supplies the fixed facts the guard file records about its writer.
 */
#include "monitor_sdk/trsk/trsk_platform.h"

#include <errno.h>

#include "monitor_sdk/base/file_time.h"
#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

int LastErrorCode() {
  // Errors not listed fall to EIO, and ERROR_SUCCESS maps to TRSK_ERR_SYSTEM, so a call made on a
  // failure path never yields 0.
  switch (GetLastError()) {
    case ERROR_SUCCESS:
      return TRSK_ERR_SYSTEM;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return EINVAL;
    default:
      return EIO;
  }
}

uint64_t NowUnixMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint64_t>(veltrin_base::FileTimeToUnixMs(now));
}

bool IsRegularFile(const WIN32_FIND_DATAW& data) {
  return !(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

uint32_t GuardUserId() {
  return 0;
}

const char* GuardProcessName() {
  return "process";
}

bool GuardThreadName(char* out, size_t capacity) {
  if (out && capacity > 0) out[0] = '\0';
  return false;
}

}  // namespace trsk
