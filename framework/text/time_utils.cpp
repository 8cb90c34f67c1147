/*
 * Reads the system clock as Unix milliseconds and formats such a value as local time, going from
 * FILETIME ticks through the CRT's 64-bit localtime.
 */
#include "framework/text/time_utils.h"

#include <ctime>

#include "framework/text/string_utils.h"

namespace Utils {

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

int64_t FileTimeTicks(const FILETIME& file_time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = file_time.dwLowDateTime;
  ticks.HighPart = file_time.dwHighDateTime;
  return static_cast<int64_t>(ticks.QuadPart);
}

}  // namespace

int64_t GetCurrentTimeMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Ticks are 100 ns, so dividing by 10,000 after moving the epoch to 1970 gives milliseconds.
  return (FileTimeTicks(now) - kUnixEpochTicks) / 10000;
}

std::wstring FormatTime(int64_t ms, bool with_time, bool with_milliseconds) {
  // Floor division, so that a time before 1970 does not show a negative millisecond.
  int64_t seconds = ms / 1000;
  int milliseconds = static_cast<int>(ms % 1000);
  if (milliseconds < 0) {
    // For ms = -1 this gives seconds -1 and milliseconds 999.
    milliseconds += 1000;
    --seconds;
  }
  const __time64_t t = seconds;
  tm local = {};
  if (_localtime64_s(&local, &t) != 0) return std::wstring();
  std::wstring text = FormatString(L"%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec, milliseconds);
  // The full text is 23 characters; 10 keep "YYYY-MM-DD" and 19 stop after the seconds.
  if (!with_time) return text.substr(0, 10);
  if (!with_milliseconds) return text.substr(0, 19);
  return text;
}

std::wstring GetCurrentTimeString(bool with_time, bool with_milliseconds) {
  return FormatTime(GetCurrentTimeMs(), with_time, with_milliseconds);
}

int64_t FileTimeToUnixTime(const FILETIME& file_time) {
  // Whole seconds come first, then the 11,644,473,600 seconds between the epochs are subtracted:
  // 132223104009999999 ticks give 13222310400 - 11644473600 = 1577836800.
  return FileTimeTicks(file_time) / 10000000 - 11644473600LL;
}

}  // namespace Utils
