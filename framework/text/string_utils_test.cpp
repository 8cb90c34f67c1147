/*
 * Tests the string helpers: MSVC-style wide formatting and its length caps, and the prefix and
 * suffix checks. It also covers trimming and splitting, lowering and the beta test, the GUID text
 * check, and the generated GUID and id strings.
 */
#include "framework/text/string_utils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

namespace {

TEST(FormatString, WideStringsAndSixtyFourBitValues) {
  const std::wstring path = L"C:\\Program Files\\Mivo";
  // An ISO vswprintf would read the wide string as narrow and print only "C".
  EXPECT_EQ(L"install to C:\\Program Files\\Mivo, error=5",
            Utils::FormatString(L"install to %s, error=%d", path.c_str(), 5));
  EXPECT_EQ(L"narrow abc", Utils::FormatString(L"narrow %hs", "abc"));
  // The value 5,000,000,000 needs more than 32 bits, so this checks that both 64-bit specifiers
  // read the whole value.
  const int64_t size = 5000000000LL;
  EXPECT_EQ(L"5000000000 5000000000",
            Utils::FormatString(L"%lld %I64d", static_cast<long long>(size), size));
}

TEST(FormatString, CutsLongOutput) {
  struct Case {
    size_t length;
    size_t expected_short;
    size_t expected_long;
  } cases[] = {
      {2048, 2048, 2048},
      {3000, 2048, 3000},
      {10240, 2048, 10240},
      {12000, 2048, 10240},
  };
  // Each length is checked against both caps: 3,000 is cut to 2,048 by FormatString but kept whole
  // by FormatLongString, and 12,000 is cut by both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::wstring text(c.length, L'x');
    text[0] = L'<';
    const std::wstring short_text = Utils::FormatString(L"%s", text.c_str());
    EXPECT_EQ(text.substr(0, c.expected_short), short_text);
    const std::wstring long_text = Utils::FormatLongString(L"%s", text.c_str());
    EXPECT_EQ(text.substr(0, c.expected_long), long_text);
  }
}

TEST(StringUtils, StartsAndEndsWith) {
  struct Case {
    const wchar_t* text;
    const wchar_t* affix;
    bool starts;
    bool ends;
  } cases[] = {
      {L"abc", L"", true, true},
      {L"", L"", true, true},
      {L"abc", L"ab", true, false},
      {L"abc", L"bc", false, true},
      {L"abc", L"abc", true, true},
      {L"abc", L"abcd", false, false},
      {L"abc", L"AB", false, false},
  };
  // An empty affix matches every text, the empty one included, and "AB" fails on "abc" because
  // both checks are case-sensitive.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << "/" << c.affix);
    EXPECT_EQ(c.starts, Utils::StartsWith(c.text, c.affix));
    EXPECT_EQ(c.ends, Utils::EndsWith(c.text, c.affix));
  }
}

TEST(StringUtils, TrimAndSplit) {
  EXPECT_EQ(L"a b", Utils::Trim(L"  a b "));
  EXPECT_EQ(L"", Utils::Trim(L"   "));
  EXPECT_EQ(L"\ta\r\n", Utils::Trim(L" \ta\r\n "));

  // With trim, the " " piece becomes empty and is dropped; the leading "kept" shows that earlier
  // entries survive.
  std::vector<std::wstring> out = {L"kept"};
  Utils::Split(&out, L" a, ,b ,", L',', true);
  EXPECT_EQ((std::vector<std::wstring>{L"kept", L"a", L"b"}), out);

  out.clear();
  // Without trim the lone space is a non-empty piece and stays, while the empty piece after the
  // last comma is still dropped.
  Utils::Split(&out, L" a, ,b ,", L',', false);
  EXPECT_EQ((std::vector<std::wstring>{L" a", L" ", L"b "}), out);

  out.clear();
  Utils::Split(&out, L",,x,,", L',', false);
  EXPECT_EQ(std::vector<std::wstring>{L"x"}, out);
}

TEST(StringUtils, LowerAndBeta) {
  EXPECT_EQ(L"mivo-setup.exe", Utils::ToLower(L"Mivo-SETUP.exe"));
  EXPECT_TRUE(Utils::IsBetaVersion(L"2.1.0-Beta.3"));
  EXPECT_FALSE(Utils::IsBetaVersion(L"2.1.0-alpha"));
}

// Mixed-case hex is accepted. A single brace, missing dashes, a non-hex digit and path-like text
// are all rejected.
TEST(StringUtils, GuidForm) {
  const struct {
    const wchar_t* text;
    bool guid;
  } cases[] = {
      {L"{6A3B1C2D-0E4F-4a5b-8C9D-0123456789AB}", true},
      {L"6A3B1C2D-0E4F-4A5B-8C9D-0123456789AB", true},
      {L"", false},
      {L"{}", false},
      {L"{6A3B1C2D-0E4F-4A5B-8C9D-0123456789AB", false},
      {L"{6A3B1C2D0E4F4A5B8C9D-0123456789AB}", false},
      {L"{6A3B1C2D-0E4F-4A5B-8C9D-0123456789AG}", false},
      {L"..\\..\\..\\Run", false},
      {L"{6A3B1C2D-0E4F-4A5B-8C9D-01234567\\AB}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.guid, Utils::IsGuidString(c.text)) << c.text;
}

TEST(StringUtils, GuidAndIds) {
  const std::string guid = Utils::CreateGuidString();
  // The expected size is 32 hex digits plus the dash at index 20.
  ASSERT_EQ(33u, guid.size());
  EXPECT_EQ('-', guid[20]);
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 20) continue;
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(guid[i])) || (guid[i] >= 'A' && guid[i] <= 'F'))
        << guid;
  }
  // Two calls must give different GUIDs.
  EXPECT_NE(guid, Utils::CreateGuidString());
  EXPECT_EQ(std::to_wstring(GetCurrentProcessId()), Utils::GetCurrentProcessIdString());
  EXPECT_EQ(std::to_wstring(GetCurrentThreadId()), Utils::GetCurrentThreadIdString());
}

}  // namespace
