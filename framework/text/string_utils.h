#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace Utils {

// The suite's formatter. Wide formats in the MSVC style: "%s" takes a wide string,
// "%hs" a narrow one; long is 32 bits, so 64-bit values need "%lld" or "%I64d".
// Output past 2,048 characters is cut there.
std::wstring FormatString(const wchar_t* format, ...);
std::wstring FormatStringV(const wchar_t* format, va_list args);
// The same with room for 10,240 characters, for command lines.
std::wstring FormatLongString(const wchar_t* format, ...);

// 32 upper-case hex digits with one dash after the 20th; empty when no GUID is made.
std::string CreateGuidString();
std::wstring GetCurrentProcessIdString();
std::wstring GetCurrentThreadIdString();

bool StartsWith(const std::wstring& text, const std::wstring& prefix);
// Case-insensitive as file names are.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
bool EndsWith(const std::wstring& text, const std::wstring& suffix);
std::wstring ToLower(const std::wstring& text);
// Strips the character ' ' only; tabs and line ends stay.
std::wstring Trim(const std::wstring& text);
// Appends the non-empty pieces of text between delimiters to out, which is not cleared.
void Split(std::vector<std::wstring>* out, const std::wstring& text, wchar_t delimiter, bool trim);
bool IsBetaVersion(const std::wstring& version);
// The registry form of a GUID, {8-4-4-4-12 hex digits}, braces optional.
bool IsGuidString(const std::wstring& text);

}  // namespace Utils
