#pragma once

#include <cstdint>
#include <string>

namespace veltrin_base {

// Decimal digits, no sign, no padding.
std::wstring ToWideDecimal(uint32_t value);

// As wcstoul in base 10: leading blanks and a sign accepted, stops at the first
// non-digit, 0 without digits, 4294967295 on overflow.
uint32_t ParseWideDecimal(const std::wstring& text);

}  // namespace veltrin_base
