#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace Utils {

// Milliseconds since 1970-01-01 UTC.
int64_t GetCurrentTimeMs();
// Local time as "YYYY-MM-DD hh:mm:ss.mmm"; without time only the date, without
// milliseconds up to the seconds. Empty for a time the CRT cannot convert.
std::wstring FormatTime(int64_t ms, bool with_time, bool with_milliseconds);
std::wstring GetCurrentTimeString(bool with_time, bool with_milliseconds);
// Seconds since 1970.
int64_t FileTimeToUnixTime(const FILETIME& file_time);

}  // namespace Utils
