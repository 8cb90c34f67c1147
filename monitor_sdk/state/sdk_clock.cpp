/*
 * Reads the steady and system clocks as integer milliseconds or seconds since their epochs. It
 * also converts wall-clock points to local text and to the next local midnight through the C time
 * functions.
 */
#include "monitor_sdk/state/sdk_clock.h"

#include <ctime>

namespace veltrin {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000000;
}

int64_t UnixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             WallClock::now().time_since_epoch())
      .count();
}

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(WallClock::now().time_since_epoch())
      .count();
}

std::string FormatLocalTime(WallClock::time_point t) {
  const std::time_t seconds = WallClock::to_time_t(t);
  std::tm local = {};
  // A failed conversion gives empty text, and so does a strftime result that does not fit the
  // buffer.
  if (localtime_s(&local, &seconds) != 0) return std::string();
  char buffer[100];
  const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %X", &local);
  return n == 0 ? std::string() : std::string(buffer, n);
}

WallClock::time_point NextLocalMidnight(WallClock::time_point t) {
  const std::time_t seconds = WallClock::to_time_t(t);
  std::tm local = {};
  if (localtime_s(&local, &seconds) != 0) return t;
  // The next day's midnight through mktime, not midnight plus 24 hours, which is an hour
  // off on the days the clocks change.
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // mktime normalizes a day past the month's end, so 2024-12-31 moves to 2025-01-01. tm_isdst -1
  // lets it pick the offset in force on that date.
  local.tm_mday += 1;
  local.tm_isdst = -1;
  const std::time_t next = std::mktime(&local);
  if (next == static_cast<std::time_t>(-1)) return t;
  return WallClock::from_time_t(next);
}

}  // namespace veltrin
