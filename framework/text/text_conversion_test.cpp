#include "framework/text/text_conversion.h"

#include <gtest/gtest.h>

namespace {

TEST(TextConversion, RoundTripsUtf8) {
  const std::wstring text = L"C:\\Users\\\x5c71\x7530\\\x30c6\x30b9\x30c8 \U0001F600";
  const std::string utf8 = Utils::WideToUtf8(text);
  EXPECT_EQ("C:\\Users\\\xe5\xb1\xb1\xe7\x94\xb0\\\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xf0\x9f\x98\x80", utf8);
  EXPECT_EQ(text, Utils::Utf8ToWide(utf8));
}

TEST(TextConversion, EmptyAndInvalidInput) {
  EXPECT_TRUE(Utils::Utf8ToWide("").empty());
  EXPECT_TRUE(Utils::WideToUtf8(L"").empty());
  // Invalid sequences become replacement characters rather than an empty result.
  EXPECT_EQ(std::wstring(L"a\xfffd" L"b"), Utils::Utf8ToWide("a\xff" "b"));
  // A code page that does not exist fails outright.
  EXPECT_TRUE(Utils::MultiByteToWide("abc", 12345).empty());
}

}  // namespace
