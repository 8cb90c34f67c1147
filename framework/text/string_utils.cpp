/*
 * Formats wide text printf-style into strings capped at 2,048 or 10,240 characters and makes GUID
 * text. It also offers small tests and transforms on wide strings. All three formatters go through
 * FormatWithLimit, which owns the only buffer, while the other helpers are independent and keep no
 * state.
 */
#include "framework/text/string_utils.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwctype>

namespace Utils {

namespace {

// _vsnwprintf is the CRT's own (msvcrt or UCRT) in both MinGW flavours, never the ISO
// replacement that __USE_MINGW_ANSI_STDIO maps vswprintf to, so "%s" stays wide.
// The buffer has one more zeroed character than the limit: when the output is cut the
// CRT leaves it unterminated, and that last zero ends it.
std::wstring FormatWithLimit(size_t limit, const wchar_t* format, va_list args) {
  // A null format gives an empty string without reaching the CRT.
  if (!format) return std::wstring();
  std::wstring buffer(limit + 1, L'\0');
  _vsnwprintf(&buffer[0], limit, format, args);
  // wcslen stops at the CRT's terminator, or at the extra zero when the output was cut: 3,000
  // characters with a limit of 2,048 give 2,048.
  buffer.resize(wcslen(buffer.c_str()));
  return buffer;
}

}  // namespace

// args is consumed but not ended here; va_end stays with the caller that started it.
std::wstring FormatStringV(const wchar_t* format, va_list args) {
  return FormatWithLimit(2048, format, args);
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatWithLimit(2048, format, args);
  va_end(args);
  return text;
}

std::wstring FormatLongString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatWithLimit(10240, format, args);
  va_end(args);
  return text;
}

std::string CreateGuidString() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  char text[40] = {};
  // The fields are 8 + 4 + 4 + 4 digits, the dash, then 12 digits, making 33 characters, which fit
  // the 40-character buffer with its terminator.
  snprintf(text, sizeof(text), "%08lX%04X%04X%02X%02X-%02X%02X%02X%02X%02X%02X",
           static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
           guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
           guid.Data4[6], guid.Data4[7]);
  return text;
}

std::wstring GetCurrentProcessIdString() {
  return FormatString(L"%d", static_cast<int>(GetCurrentProcessId()));
}

std::wstring GetCurrentThreadIdString() {
  return FormatString(L"%d", static_cast<int>(GetCurrentThreadId()));
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  // The size check comes first so that text.size() - suffix.size() cannot wrap below zero.
  return suffix.size() <= text.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::wstring ToLower(const std::wstring& text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  return lower;
}

std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L' ');
  // For "  a b " first is 2 and last is 4, giving the three characters "a b".
  return text.substr(first, last - first + 1);
}

void Split(std::vector<std::wstring>* out, const std::wstring& text, wchar_t delimiter, bool trim) {
  if (!out) return;
  size_t start = 0;
  // Using <= lets the piece after the last delimiter be visited even when it is empty. For ",,x,,"
  // start runs 0, 1, 2, 4, 5 and stops at 6, and only "x" passes the empty-piece test.
  while (start <= text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring piece = text.substr(start, end - start);
    if (trim) piece = Trim(piece);
    if (!piece.empty()) out->push_back(piece);
    start = end + 1;
  }
}

bool IsBetaVersion(const std::wstring& version) {
  return ToLower(version).find(L"-beta") != std::wstring::npos;
}

bool IsGuidString(const std::wstring& text) {
  std::wstring digits = text;
  if (digits.size() == 38 && digits.front() == L'{' && digits.back() == L'}') {
    digits = digits.substr(1, 36);
  }
  if (digits.size() != 36) return false;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Dashes must sit at 8, 13, 18 and 23, the 8-4-4-4-12 grouping; every other position must be
    // an ASCII hex digit of either case.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const wchar_t c = digits[i];
    const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (dash ? c != L'-' : !hex) return false;
  }
  return true;
}

}  // namespace Utils
