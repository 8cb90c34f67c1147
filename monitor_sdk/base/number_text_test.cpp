#include "monitor_sdk/base/number_text.h"

#include <gtest/gtest.h>

namespace veltrin_base {
namespace {

TEST(NumberTextTest, ToWideDecimal) {
  EXPECT_EQ(L"0", ToWideDecimal(0));
  EXPECT_EQ(L"7", ToWideDecimal(7));
  EXPECT_EQ(L"4294967295", ToWideDecimal(4294967295u));
}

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

}  // namespace
}  // namespace veltrin_base
