/*
 * Moves FILETIME ticks from their 1601 base to the Unix epoch by subtracting the epoch's tick
 * count; milliseconds divide by 10000.
 */
#include "monitor_sdk/base/file_time.h"

namespace veltrin_base {

namespace {

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;

}  // namespace

int64_t FileTimeToUnixTicks(const FILETIME& time) {
  return ((static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
         kUnixEpochIn100ns;
}

int64_t FileTimeToUnixMs(const FILETIME& time) { return FileTimeToUnixTicks(time) / 10000; }

}  // namespace veltrin_base
