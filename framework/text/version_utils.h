#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// Packs up to four dot-separated parts into ms = (p1 << 16) | p2, ls = (p3 << 16) | p4,
// each part cut to 16 bits and missing parts 0. False only for a null text.
bool ParseVersion(const wchar_t* text, uint32_t* ms, uint32_t* ls);
// Negative, zero or positive as a is below, equal to or above b.
int CompareVersion(const std::wstring& a, const std::wstring& b);

}  // namespace Utils
