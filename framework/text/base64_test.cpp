/*
 * Checks both directions of the Base64 helpers. It uses known short pairs, line-break placement
 * around the nineteen-group limit, round trips over many lengths with and without breaks, and the
 * decoder's tolerance of foreign characters and zero bytes. The raw-bytes encoder is checked with
 * and without breaks.
 */
#include "framework/text/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(Base64, ShortTexts) {
  struct Case {
    const wchar_t* text;
    const wchar_t* encoded;
  } cases[] = {
      {L"", L""},
      {L"a", L"YQ=="},
      {L"ab", L"YWI="},
      {L"abc", L"YWJj"},
      {L"--run-type=1 \"C:\\a b\"", L"LS1ydW4tdHlwZT0xICJDOlxhIGIi"},
      // Two Japanese characters are six UTF-8 bytes.
      {L"\x65e5\x672c", L"5pel5pys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(c.encoded, Utils::Base64EncodeString(c.text));
    EXPECT_EQ(c.text, Utils::Base64DecodeString(c.encoded));
  }
}

TEST(Base64, LineBreaksAfterNineteenGroups) {
  struct Case {
    size_t length;
    // For 58 bytes: 57 bytes fill one line of 76 characters, and the one byte left over becomes a
    // padded group of 4.
    std::vector<size_t> line_lengths;  // characters before each CR LF, then the rest
  } cases[] = {
      {56, {76}},
      {57, {76, 0}},
      {58, {76, 4}},
      {114, {76, 76, 0}},
      {115, {76, 76, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::wstring encoded = Utils::Base64EncodeString(std::wstring(c.length, L'x'));
    std::vector<size_t> lines;
    size_t start = 0;
    for (size_t crlf; (crlf = encoded.find(L"\r\n", start)) != std::wstring::npos; start = crlf + 2)
      lines.push_back(crlf - start);
    lines.push_back(encoded.size() - start);
    EXPECT_EQ(c.line_lengths, lines);
    // Checks that nothing after the last CR LF is another break character.
    EXPECT_EQ(std::wstring::npos, encoded.find_first_of(L"\r\n", encoded.size() - lines.back()));
  }
  // 76 characters plus CR LF is 78; after them come the padded group's first two characters, so
  // from index 80 only the padding "==" is left.
  EXPECT_EQ(L"==", Utils::Base64EncodeString(std::wstring(58, L'x')).substr(78 + 2));
}

TEST(Base64, RoundTripsEveryLength) {
  std::wstring text;
  for (size_t n = 0; n <= 200; ++n) {
    const std::wstring encoded = Utils::Base64EncodeString(text);
    std::wstring unbroken;
    for (wchar_t c : encoded)
      if (c != L'\r' && c != L'\n') unbroken += c;
    ASSERT_EQ(text, Utils::Base64DecodeString(encoded)) << n;
    ASSERT_EQ(text, Utils::Base64DecodeString(unbroken)) << n;
    // Every third character takes three UTF-8 bytes and the rest take one, so the byte length
    // passes through every remainder modulo three.
    text += static_cast<wchar_t>(n % 3 == 0 ? 0x4e2d : L'a' + n % 26);
  }
}

TEST(Base64, DecoderSkipsForeignCharactersAndStopsAtZero) {
  // Blanks, a tab, a newline and the stray '=' are all skipped, leaving "YWJj".
  EXPECT_EQ(L"abc", Utils::Base64DecodeString(L" Y W\tJ=j \n"));
  EXPECT_EQ(L"abcabc", Utils::Base64DecodeString(L"YWJj\nYWJj"));
  // "YQBi" is a, zero, b: the text ends at the zero byte.
  EXPECT_EQ(L"a", Utils::Base64DecodeString(L"YQBi"));
  EXPECT_EQ(L"", Utils::Base64DecodeString(L"=== \r\n"));
}

}  // namespace

namespace {

// Cipher text of the log: raw bytes, zeros included, on one line.
TEST(Base64, RawBytesWithoutLineBreaks) {
  const std::string bytes = std::string("\0\xff\x10", 3) + std::string(120, '\xab');
  const std::string one_line = Utils::Base64EncodeBytes(bytes, false);
  // 123 bytes are 41 full groups, that is 164 characters; with breaks, two CR LF pairs make it
  // 168.
  EXPECT_EQ(164u, one_line.size());
  EXPECT_EQ(std::string::npos, one_line.find_first_of("\r\n"));
  EXPECT_EQ("AP8Q", one_line.substr(0, 4));
  std::string broken = Utils::Base64EncodeBytes(bytes, true);
  EXPECT_EQ(168u, broken.size());
  broken.erase(std::remove(broken.begin(), broken.end(), '\r'), broken.end());
  broken.erase(std::remove(broken.begin(), broken.end(), '\n'), broken.end());
  EXPECT_EQ(one_line, broken);
}

}  // namespace
