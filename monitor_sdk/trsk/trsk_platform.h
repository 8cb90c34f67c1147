// Error codes, clock and platform facts of the trsk library; its handles are the SDK base's.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "monitor_sdk/base/scoped_handle.h"

namespace trsk {

using veltrin_base::ScopedFileHandle;
using veltrin_base::ScopedFindHandle;
using veltrin_base::ScopedKernelHandle;

// The C error number that matches the thread's last Win32 error, or 1001 when there is none.
int LastErrorCode();

// Milliseconds since 1970-01-01 UTC.
uint64_t NowUnixMs();

bool IsRegularFile(const WIN32_FIND_DATAW& data);

// What the guard file records of its writer. Windows has no numeric user id, and the
// process is named by the configuration instead; thread names are not read.
uint32_t GuardUserId();
const char* GuardProcessName();
// Copies the current thread's name into out (always terminated); false when it has none.
bool GuardThreadName(char* out, size_t capacity);

}  // namespace trsk
