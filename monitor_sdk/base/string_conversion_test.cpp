#include "monitor_sdk/base/string_conversion.h"

#include <gtest/gtest.h>

namespace veltrin_base {
namespace {

TEST(StringConversionTest, Utf8ToUtf16Table) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"", L""},
      {"\x41\xE2\x82\xAC", L"\x0041\x20AC"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"a\xFF" "b", L"a\xFFFD" L"b"},
      // A maximal subpart is one replacement, then decoding resumes.
      {"\xE2\x82\x41", L"\xFFFD" L"A"},
      // An encoded surrogate: ED cannot take A0, so three replacements.
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above 10FFFF
      {"\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong
      {"\xE0\xA0", L"\xFFFD"},                            // cut at the end
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, Utf8ToUtf16(c.in)) << testing::PrintToString(c.in);
  }
}

TEST(StringConversionTest, Utf16ToUtf8Table) {
  struct Case {
    std::wstring in;
    std::string out;
  } cases[] = {
      {L"", ""},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {L"a\xD800", "a\xEF\xBF\xBD"},             // high surrogate at the end
      {L"\xDC00" L"a", "\xEF\xBF\xBD" "a"},      // lone low surrogate
      {L"\xD800" L"a", "\xEF\xBF\xBD" "a"},      // high surrogate before a non-surrogate
      {L"\x00E9\x0800\xFFFF", "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, Utf16ToUtf8(c.in)) << testing::PrintToString(c.out);
  }
}

TEST(StringConversionTest, DecodeStepConsumesMaximalSubpart) {
  const std::string bytes = "\xE2\x82\x41";
  size_t pos = 0;
  uint32_t cp = 0;
  EXPECT_FALSE(DecodeUtf8Step(bytes.data(), bytes.size(), &pos, &cp));
  EXPECT_EQ(2u, pos);
  EXPECT_TRUE(DecodeUtf8Step(bytes.data(), bytes.size(), &pos, &cp));
  EXPECT_EQ(0x41u, cp);
  EXPECT_EQ(3u, pos);
}

}  // namespace
}  // namespace veltrin_base
