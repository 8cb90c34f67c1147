/*
 * Checks the paint manager's wrapping with font 0. Each sample text is wrapped at 240 and 120. It
 * must split into several non-empty lines, each measuring no wider than the width and none
 * starting with the full stop, that together keep every non-space character in order. Measuring
 * with wrapping on must also give a height that covers the wrapped lines.
 */
#include "uikit/paint_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uikit {
namespace {

// Splits at each newline. A trailing newline or empty text yields a final empty line, which the
// test's non-empty check would reject.
std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Drops spaces and newlines so that wrapped text compares equal to its source even where a break
// consumed a space.
std::wstring WithoutSpaces(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c != L' ' && c != L'\n') out += c;
  }
  return out;
}

TEST(PaintManagerText, WrappedLinesKeepEveryCharacterAndFitTheWidth) {
  CPaintManagerUI manager;
  manager.AddFont(0, L"Microsoft YaHei", L"", 12, 400);
  const wchar_t* texts[] = {
      L"Error downloading installation package, please check whether the network is available.",
      L"\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB \u30D1\u30C3\u30B1\u30FC\u30B8\u306E\u30C0\u30A6\u30F3\u30ED\u30FC\u30C9"
      L"\u3067\u30A8\u30E9\u30FC\u304C\u767A\u751F\u3057\u307E\u3057\u305F\u3002\u30CD\u30C3\u30C8\u30EF\u30FC\u30AF"
      L"\u304C\u5229\u7528\u53EF\u80FD\u304B\u3069\u3046\u304B\u3092\u78BA\u8A8D\u3057\u3066\u304F\u3060\u3055\u3044"
      L"\u3002",
      L"Averyveryverylongwordwithoutanyspacethatcannotfitonanysingleline at all",
  };
  for (const wchar_t* text : texts) {
    for (int width : {240, 120}) {
      const std::vector<std::wstring> lines = Lines(manager.WrapText(0, text, width));
      EXPECT_GT(lines.size(), 1u) << width;
      for (const std::wstring& line : lines) {
        EXPECT_LE(manager.MeasureText(0, line, 0, false).cx, width) << line.c_str();
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line[0], L'\u3002') << "a full stop never begins a line";
      }
      EXPECT_EQ(WithoutSpaces(manager.WrapText(0, text, width)), WithoutSpaces(text)) << width;
    }
  }
  // Japanese breaks between characters, not only at its one space.
  EXPECT_GT(Lines(manager.WrapText(0, texts[1], 240))[0].size(), 7u);
  // The measured height is that of the wrapped lines.
  const SIZE one = manager.MeasureText(0, L"Ag", 0, false);
  const SIZE wrapped = manager.MeasureText(0, texts[0], 240, true);
  EXPECT_LE(wrapped.cx, 240);
  // Allows two units below the line count times one line's height: 3 lines of 16 need at least 46.
  EXPECT_GE(wrapped.cy, one.cy * static_cast<LONG>(Lines(manager.WrapText(0, texts[0], 240)).size()) - 2);
}

}  // namespace
}  // namespace uikit
