/*
 * Standard Base64 with the '+' and '/' alphabet and '=' padding. Encode turns bytes into groups of
 * four characters and can add line breaks. Decode is lenient: it ignores characters outside the
 * alphabet. The wide-string wrappers go through UTF-8 on both sides, and decoding cuts the text at
 * the first zero byte.
 */
#include "framework/text/base64.h"

#include <cstdint>

#include "framework/text/text_conversion.h"

namespace Utils {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Full three-byte groups per line; the receiving side only skips the CR LF.
constexpr size_t kGroupsPerLine = 19;

std::string Encode(const std::string& in, bool line_breaks) {
  const size_t groups = in.size() / 3;
  const size_t remainder = in.size() % 3;
  std::string out;
  // Sized for the whole output: four characters per full group, two per CR LF, and four for a
  // padded tail group.
  out.reserve(groups * 4 + (line_breaks ? groups / kGroupsPerLine * 2 : 0) + (remainder ? 4 : 0));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t g = 0; g < groups; ++g, p += 3) {
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    // The break follows every nineteenth group, even the last: 57 bytes give 76 characters and
    // then CR LF.
    if (line_breaks && (g + 1) % kGroupsPerLine == 0) out += "\r\n";
  }
  if (remainder) {
    // Missing bytes count as zero. For "a", v is 0x610000, giving "Y", "Q" and two '='.
    const uint32_t v = (uint32_t(p[0]) << 16) | (remainder == 2 ? uint32_t(p[1]) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += remainder == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

int DecodeValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Anything outside the alphabet is skipped, including '=', CR LF and blanks. Every fourth
// character turns 24 collected bits into three bytes.
std::string Decode(const std::string& in) {
  std::string out;
  out.reserve(in.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : in) {
    // A zero byte ends the input only where a new group would begin.
    if (c == '\0' && count == 0) break;
    const int value = DecodeValue(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // k leftover characters carry floor(6k/8) whole bytes.
  if (count >= 2) {
    // Left-aligns the leftover bits. For "YWI", count is 3, the 18 bits shift by 6, and two bytes
    // "ab" come out. A single leftover character gives no byte.
    bits <<= 6 * (4 - count);
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (count == 3) out += static_cast<char>((bits >> 8) & 0xFF);
  }
  return out;
}

}  // namespace

std::string Base64EncodeBytes(const std::string& bytes, bool line_breaks) {
  return Encode(bytes, line_breaks);
}

std::wstring Base64EncodeString(const std::wstring& text) {
  const std::string encoded = Encode(WideToUtf8(text), true);
  // The encoder only emits ASCII, so widening each char is enough.
  return std::wstring(encoded.begin(), encoded.end());
}

std::wstring Base64DecodeString(const std::wstring& text) {
  std::string decoded = Decode(WideToUtf8(text));
  const size_t zero = decoded.find('\0');
  // Any bytes after the first zero are dropped before the UTF-8 conversion.
  if (zero != std::string::npos) decoded.resize(zero);
  return Utf8ToWide(decoded);
}

}  // namespace Utils
