/*
 * Tests how versions are packed into two 32-bit words and the sign of version comparison.
 */
#include "framework/text/version_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionUtils, Parse) {
  struct Case {
    const wchar_t* text;
    uint32_t ms;
    uint32_t ls;
  } cases[] = {
      {L"1.33.7", 0x10021, 0x70000},
      {L"6.1", 0x60001, 0},
      {L"1.2.3.4.5", 0x10002, 0x30004},
      {L"2.0-beta", 0x20000, 0},
      {L"65537.1", 0x10001, 0},
      {L"", 0, 0},
      {L"3.", 0x30000, 0},
      {L" 7.x.9", 0x70000, 0x90000},
  };
  // 65537 is cut to 65537 & 0xFFFF = 1, and the fifth part of "1.2.3.4.5" is ignored. In " 7.x.9"
  // the leading space is skipped and "x" reads as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ms and ls start at 1 so that the checks prove ParseVersion overwrites them, on the null text
    // too.
    uint32_t ms = 1, ls = 1;
    EXPECT_TRUE(Utils::ParseVersion(c.text, &ms, &ls));
    EXPECT_EQ(c.ms, ms);
    EXPECT_EQ(c.ls, ls);
  }
  uint32_t ms = 1, ls = 1;
  EXPECT_FALSE(Utils::ParseVersion(nullptr, &ms, &ls));
  EXPECT_EQ(0u, ms);
  EXPECT_EQ(0u, ls);
}

TEST(VersionUtils, Compare) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } cases[] = {
      {L"1.10", L"1.9", 1},
      {L"1.2", L"1.2.0.0", 0},
      {L"6.0.9", L"6.1.0", -1},
      {L"6.1.0", L"6.1.0.1", -1},
      {L"2.0.0", L"1.99.99.99", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const int result = Utils::CompareVersion(c.a, c.b);
    EXPECT_EQ(c.sign, (result > 0) - (result < 0));
  }
}

}  // namespace
