#pragma once

#include <string>

namespace Utils {

// Base64 of raw bytes; with line_breaks laid out as Base64EncodeString's text.
std::string Base64EncodeBytes(const std::string& bytes, bool line_breaks);
// Base64 of the text's UTF-8 bytes, with CR LF after every 76 characters of full groups.
std::wstring Base64EncodeString(const std::wstring& text);
// Skips everything outside the alphabet; the bytes up to the first zero are read as UTF-8.
std::wstring Base64DecodeString(const std::wstring& text);

}  // namespace Utils
