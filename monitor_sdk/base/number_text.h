#pragma once

#include <cstdint>
#include <string>

namespace veltrin_base {

// Decimal digits, no sign, no padding.
std::wstring ToWideDecimal(uint32_t value);

// As wcstoul in base 10: leading blanks and a sign accepted, stops at the first
// non-digit, 0 without digits, 4294967295 on overflow.
uint32_t ParseWideDecimal(const std::wstring& text);

// The numbers at the start of an SDK file name ("<type>_<time>_<counter>_<pid>_0"): at
// most `count`, each an optional '-' and digits, separated by single '_'. Returns how
// many were read; *end, when given, is the index just past the last one. A number past
// 64 bits ends the reading. (The scanf family would do, but links 33 KB into each program.)
int ReadUnderscoreNumbers(const std::wstring& text, int64_t* numbers, int count, size_t* end);

}  // namespace veltrin_base
