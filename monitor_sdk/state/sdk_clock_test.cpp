#include "monitor_sdk/state/sdk_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

WallClock::time_point Local(int year, int month, int day, int hour, int minute) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&t));
}

TEST(SdkClockTest, LocalTimeTextAndNextMidnight) {
  const auto t = Local(2024, 3, 1, 15, 20);
  EXPECT_EQ("2024-03-01 15:20:00", FormatLocalTime(t));
  EXPECT_EQ("2024-03-02 00:00:00", FormatLocalTime(NextLocalMidnight(t)));
  EXPECT_EQ(Local(2024, 3, 2, 0, 0), NextLocalMidnight(t));
  EXPECT_EQ(Local(2025, 1, 1, 0, 0), NextLocalMidnight(Local(2024, 12, 31, 23, 59)));
  EXPECT_EQ(Local(2024, 3, 2, 0, 0), NextLocalMidnight(Local(2024, 3, 1, 0, 0)));
}

// On the days the clocks change the next midnight is 23 or 25 hours away. ctest runs this
// program in the Los Angeles zone (clocks forward on 2024-03-10, back on 2024-11-03).
TEST(SdkClockTest, NextMidnightAcrossDaylightSavingChange) {
  const auto spring = Local(2024, 3, 10, 0, 0);
  const auto autumn = Local(2024, 11, 3, 0, 0);
  const auto day_length = [](WallClock::time_point a, WallClock::time_point b) {
    return std::chrono::duration_cast<std::chrono::hours>(b - a);
  };
  if (day_length(spring, Local(2024, 3, 11, 0, 0)) != std::chrono::hours(23))
    GTEST_SKIP() << "the local zone has no daylight-saving change on 2024-03-10";
  EXPECT_EQ(std::chrono::hours(23), day_length(spring, NextLocalMidnight(spring)));
  EXPECT_EQ(std::chrono::hours(25), day_length(autumn, NextLocalMidnight(autumn)));
  EXPECT_EQ("2024-03-11 00:00:00",
            FormatLocalTime(NextLocalMidnight(Local(2024, 3, 10, 12, 0))));
  EXPECT_EQ("2024-11-04 00:00:00",
            FormatLocalTime(NextLocalMidnight(Local(2024, 11, 3, 12, 0))));
}

TEST(SdkClockTest, ClocksAgreeWithSystem) {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const int64_t system_ms =
      ((static_cast<int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000LL) /
      10000;
  EXPECT_NEAR(static_cast<double>(system_ms), static_cast<double>(UnixMilliseconds()), 2000.0);
  EXPECT_NEAR(static_cast<double>(system_ms / 1000), static_cast<double>(UnixSeconds()), 2.0);
  // Twenty milliseconds of the system's tick count are as many of the steady clock, give
  // or take a tick.
  const ULONGLONG ticks = ::GetTickCount64();
  const int64_t a = SteadyMilliseconds();
  ASSERT_TRUE(WaitUntil([ticks] { return ::GetTickCount64() - ticks >= 20; }));
  EXPECT_GE(SteadyMilliseconds() - a, 15);
}

}  // namespace
}  // namespace veltrin
