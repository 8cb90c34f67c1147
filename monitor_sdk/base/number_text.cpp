#include "monitor_sdk/base/number_text.h"

#include <cwchar>

namespace veltrin_base {

std::wstring ToWideDecimal(uint32_t value) {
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

}  // namespace veltrin_base
