// Error codes and clock of the trsk library; its handles are the SDK base's.
#pragma once

#include <windows.h>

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

}  // namespace trsk
