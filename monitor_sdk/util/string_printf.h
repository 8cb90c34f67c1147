#pragma once

#include <string>

namespace veltrin {

// The C library's wide format (%s and %ls take wide text). Results longer than 1023
// characters are refused with empty text.
std::wstring StringPrintf(const wchar_t* format, ...);

}  // namespace veltrin
