/*
 * Small wide-string number helpers: decimal formatting of uint32_t, wcstoul-based parsing, and a
 * hand-written scanner for leading underscore-separated signed integers.
 */
#include "monitor_sdk/base/number_text.h"

#include <cwchar>

namespace veltrin_base {

std::wstring ToWideDecimal(uint32_t value) {
  // Ten slots fit the longest value, 4294967295. Digits are produced lowest first and reversed on
  // output. The do-while makes 0 give "0".
  wchar_t digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::wstring out;
  out.reserve(n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

uint32_t ParseWideDecimal(const std::wstring& text) {
  // unsigned long is 32 bits here, so wcstoul's own overflow answer is 4294967295.
  return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 10));
}

// After the first number, each round requires exactly one '_', then an optional '-' and at least
// one digit. last_end moves only after a number is stored, so trailing text such as "_" or "abc"
// is excluded. For example, "1_2_3abc" reads 1, 2 and 3, with end 5.
int ReadUnderscoreNumbers(const std::wstring& text, int64_t* numbers, int count, size_t* end) {
  size_t at = 0;
  size_t last_end = 0;
  int read = 0;
  while (read < count) {
    if (read > 0) {
      if (at >= text.size() || text[at] != L'_') break;
      ++at;
    }
    const bool negative = at < text.size() && text[at] == L'-';
    if (negative) ++at;
    const size_t digits_start = at;
    uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
      const uint64_t digit = static_cast<uint64_t>(text[at] - L'0');
      // This keeps value*10+digit at or below INT64_MAX. A magnitude of 9223372036854775808
      // overflows even after '-', so INT64_MIN cannot be read. The digits are still consumed, but
      // the number is discarded.
      if (value > (UINT64_C(9223372036854775807) - digit) / 10) overflow = true;
      value = value * 10 + digit;
    }
    if (at == digits_start || overflow) break;
    // Negation cannot overflow, because value is at most INT64_MAX.
    numbers[read++] = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    last_end = at;
  }
  if (end) *end = last_end;
  return read;
}

}  // namespace veltrin_base
