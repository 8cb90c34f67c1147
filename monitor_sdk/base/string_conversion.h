#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrin_base {

// Decodes one code point at *pos of bytes[0..length) and advances *pos past what it
// consumed: a whole well-formed sequence, or the maximal subpart of a malformed one.
// Returns false for a malformed step; the caller writes U+FFFD for it.
bool DecodeUtf8Step(const char* bytes, size_t length, size_t* pos, uint32_t* code_point);

// Never fail: malformed input comes out as U+FFFD.
std::wstring Utf8ToUtf16(const char* bytes, size_t length);
std::wstring Utf8ToUtf16(const std::string& bytes);
std::string Utf16ToUtf8(const wchar_t* units, size_t length);
std::string Utf16ToUtf8(const std::wstring& units);

}  // namespace veltrin_base
