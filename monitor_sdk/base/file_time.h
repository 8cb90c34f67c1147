#pragma once

#include <windows.h>

#include <cstdint>

namespace veltrin_base {

// A FILETIME as 100-nanosecond ticks since 1970-01-01 UTC; negative before that day.
int64_t FileTimeToUnixTicks(const FILETIME& time);
// The same in whole milliseconds, rounded toward 1970.
int64_t FileTimeToUnixMs(const FILETIME& time);

}  // namespace veltrin_base
