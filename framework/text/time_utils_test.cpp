/*
 * Tests the time helpers against fixed tick counts, against the OS's own UTC-to-local conversion,
 * and against the CRT clock.
 */
#include "framework/text/time_utils.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Splits a 64-bit tick count into the two 32-bit halves of a FILETIME.
FILETIME ToFileTime(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

TEST(TimeUtils, FileTimeToUnixTime) {
  EXPECT_EQ(0, Utils::FileTimeToUnixTime(ToFileTime(116444736000000000LL)));
  // 2020-01-01 00:00:00 UTC plus 0.9999999 s stays in the same second.
  EXPECT_EQ(1577836800, Utils::FileTimeToUnixTime(ToFileTime(132223104009999999LL)));
}

TEST(TimeUtils, FormatTimeIsLocalTime) {
  const int64_t ms = 1577836800123LL;  // 2020-01-01 00:00:00.123 UTC
  SYSTEMTIME utc = {2020, 1, 3, 1, 0, 0, 0, 123};
  SYSTEMTIME local;
  // The expected text comes from the OS's conversion in the current time zone, so the test holds
  // in any zone.
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  wchar_t expected[64];
  swprintf(expected, 64, L"%04d-%02d-%02d %02d:%02d:%02d.%03d", local.wYear, local.wMonth,
           local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  EXPECT_EQ(expected, Utils::FormatTime(ms, true, true));
  EXPECT_EQ(std::wstring(expected).substr(0, 19), Utils::FormatTime(ms, true, false));
  // Without time it is the date alone, whatever the milliseconds flag says.
  EXPECT_EQ(std::wstring(expected).substr(0, 10), Utils::FormatTime(ms, false, true));
  // 10 and 23 are the lengths of the date alone and of the full text.
  EXPECT_EQ(10u, Utils::GetCurrentTimeString(false, true).size());
  EXPECT_EQ(23u, Utils::GetCurrentTimeString(true, true).size());
}

TEST(TimeUtils, CurrentTime) {
  const int64_t before = static_cast<int64_t>(time(nullptr)) * 1000;
  const int64_t now = Utils::GetCurrentTimeMs();
  // time() truncates to whole seconds, so the upper bound gets one extra second.
  const int64_t after = static_cast<int64_t>(time(nullptr)) * 1000 + 1000;
  EXPECT_LE(before, now);
  EXPECT_LT(now, after);
}

}  // namespace
