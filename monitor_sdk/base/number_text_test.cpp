/*
 * Table tests for the number text helpers, covering limits, blanks and signs, overflow, and where
 * ReadUnderscoreNumbers stops.
 */
#include "monitor_sdk/base/number_text.h"

#include <gtest/gtest.h>

namespace veltrin_base {
namespace {

TEST(NumberTextTest, ToWideDecimal) {
  EXPECT_EQ(L"0", ToWideDecimal(0));
  EXPECT_EQ(L"7", ToWideDecimal(7));
  // The largest uint32_t uses all ten digit slots.
  EXPECT_EQ(L"4294967295", ToWideDecimal(4294967295u));
}

// The overflow rows expect 4294967295, which relies on unsigned long being 32 bits on this
// platform.
TEST(NumberTextTest, ParseWideDecimalTable) {
  struct Case {
    const wchar_t* in;
    uint32_t out;
  } cases[] = {
      {L"123abc", 123},      {L"abc", 0},           {L"", 0},
      {L"  \t42", 42},       {L"+9", 9},            {L"4294967295", 4294967295u},
      {L"4294967296", 4294967295u}, {L"99999999999999", 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, ParseWideDecimal(c.in)) << c.in;
}

TEST(NumberTextTest, ReadUnderscoreNumbersTable) {
  struct Case {
    const wchar_t* in;
    int read;
    size_t end;
    int64_t first;
    int64_t last;
  } cases[] = {
      {L"3_1700000000000_12_4321_0", 4, 23, 3, 4321},  // stops at the count asked for
      {L"-1_5", 2, 4, -1, 5},
      {L"1_2_3abc", 3, 5, 1, 3},
      {L"12_", 1, 2, 12, 12},
      {L"1__2", 1, 1, 1, 1},
      {L"x_1", 0, 0, 0, 0},
      {L"", 0, 0, 0, 0},
      {L"-_1", 0, 0, 0, 0},
      {L"9223372036854775807_1", 2, 21, INT64_C(9223372036854775807), 1},
      {L"9223372036854775808_1", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t numbers[4] = {};
    // 99 differs from every expected end, so a matching value proves that end was written.
    size_t end = 99;
    // A count of 4 makes the first row stop after "4321" at index 23, leaving "_0" unread. In
    // "12_" and "1__2", the end stays just past the last complete number.
    EXPECT_EQ(c.read, ReadUnderscoreNumbers(c.in, numbers, 4, &end)) << c.in;
    EXPECT_EQ(c.end, end) << c.in;
    // The stored numbers are checked only when something was read.
    if (c.read > 0) {
      EXPECT_EQ(c.first, numbers[0]) << c.in;
      EXPECT_EQ(c.last, numbers[c.read - 1]) << c.in;
    }
  }
}

}  // namespace
}  // namespace veltrin_base
