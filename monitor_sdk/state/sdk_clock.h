#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace veltrin {

using WallClock = std::chrono::system_clock;

int64_t SteadyMilliseconds();
int64_t UnixMilliseconds();
int64_t UnixSeconds();
// Local time as "%Y-%m-%d %X"; empty when it cannot be formatted.
std::string FormatLocalTime(WallClock::time_point t);
// The first local midnight after t (23 or 25 hours away on a daylight-saving change).
WallClock::time_point NextLocalMidnight(WallClock::time_point t);

}  // namespace veltrin
