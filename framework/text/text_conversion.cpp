/*
 * Converts between byte strings in a Windows code page and wide strings. It uses the two-call
 * pattern of the Win32 conversion functions: first ask for the output length, then convert into a
 * string of exactly that size.
 */
#include "framework/text/text_conversion.h"

#include <climits>

namespace Utils {

std::wstring MultiByteToWide(const std::string& bytes, UINT code_page) {
  // The Win32 calls take int lengths, so inputs over INT_MAX are refused; passing the length
  // instead of -1 keeps any terminator out of the result.
  if (bytes.empty() || bytes.size() > INT_MAX) return std::wstring();
  const int in_len = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(code_page, 0, bytes.data(), in_len, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(code_page, 0, bytes.data(), in_len, &out[0], n);
  if (n <= 0) return std::wstring();
  out.resize(static_cast<size_t>(n));
  return out;
}

std::wstring AnsiToWide(const std::string& bytes) { return MultiByteToWide(bytes, CP_ACP); }

std::wstring Utf8ToWide(const std::string& bytes) { return MultiByteToWide(bytes, CP_UTF8); }

std::string WideToMultiByte(const std::wstring& text, UINT code_page) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int in_len = static_cast<int>(text.size());
  int n = WideCharToMultiByte(code_page, 0, text.data(), in_len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(code_page, 0, text.data(), in_len, &out[0], n, nullptr, nullptr);
  if (n <= 0) return std::string();
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string WideToAnsi(const std::wstring& text) { return WideToMultiByte(text, CP_ACP); }

std::string WideToUtf8(const std::wstring& text) { return WideToMultiByte(text, CP_UTF8); }

}  // namespace Utils
