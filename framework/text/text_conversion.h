#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// Conversions over the whole input; an empty result means empty input or a failed
// conversion. Invalid UTF-8 becomes replacement characters, as MultiByteToWideChar does.
std::wstring MultiByteToWide(const std::string& bytes, UINT code_page);
std::wstring AnsiToWide(const std::string& bytes);
std::wstring Utf8ToWide(const std::string& bytes);
std::string WideToMultiByte(const std::wstring& text, UINT code_page);
std::string WideToAnsi(const std::wstring& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace Utils
