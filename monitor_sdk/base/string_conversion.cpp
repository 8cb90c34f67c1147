/*
 * Converts between UTF-8 and UTF-16 without failing. DecodeUtf8Step reads one code point or one
 * malformed piece; Utf8ToUtf16 writes U+FFFD for each malformed piece and splits code points above
 * U+FFFF into surrogate pairs. Utf16ToUtf8 joins a high surrogate with the low one after it and
 * replaces any unpaired surrogate.
 */
#include "monitor_sdk/base/string_conversion.h"

namespace veltrin_base {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsTrail(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Allowed range of the second byte of a sequence that starts with lead; the Unicode
// Standard's table of well-formed sequences.
bool SecondByteRange(unsigned char lead, unsigned char* lo, unsigned char* hi) {
  *lo = 0x80;
  *hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return true;
  // E0 and F0 raise the floor to shut out overlong forms; ED lowers the ceiling to exclude
  // surrogates, and F4 to stay at or below U+10FFFF.
  if (lead == 0xE0) *lo = 0xA0;
  else if (lead == 0xED) *hi = 0x9F;
  else if (lead == 0xF0) *lo = 0x90;
  else if (lead == 0xF4) *hi = 0x8F;
  else if (!((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF ||
             (lead >= 0xF1 && lead <= 0xF3)))
    return false;
  return true;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For example, 0xE9 gives C0|3 = C3, then 80|29 = A9.
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool DecodeUtf8Step(const char* bytes, size_t length, size_t* pos, uint32_t* code_point) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  const size_t start = *pos;
  // The caller must keep *pos below length, because the lead byte is read without a check.
  const unsigned char lead = s[start];
  *pos = start + 1;
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }
  unsigned char lo, hi;
  // A lone trail byte, or a lead of C0, C1 or F5 to FF, consumes one byte and fails, so C0 AF
  // gives two replacements.
  if (!SecondByteRange(lead, &lo, &hi)) return false;
  const int trail_count = lead < 0xE0 ? 1 : (lead < 0xF0 ? 2 : 3);
  // The mask keeps the lead's payload bits: 1F, 0F or 07 for one, two or three trail bytes. E2 82
  // AC gives 2, then 0x82, then 0x20AC.
  uint32_t cp = lead & (0x3F >> trail_count);
  for (int i = 0; i < trail_count; ++i) {
    // A sequence cut off at the end fails with *pos just after its valid prefix, so E0 A0 yields a
    // single replacement.
    if (*pos >= length) return false;
    const unsigned char b = s[*pos];
    const bool ok = i == 0 ? (b >= lo && b <= hi) : IsTrail(b);
    // The bad byte is not consumed and starts the next step, so E2 82 41 gives U+FFFD, then A.
    if (!ok) return false;
    cp = (cp << 6) | (b & 0x3F);
    ++*pos;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  *code_point = cp;
  return true;
}

std::wstring Utf8ToUtf16(const char* bytes, size_t length) {
  std::wstring out;
  if (length == 0) return out;
  out.reserve(static_cast<unsigned char>(bytes[0]) < 0x80 ? length : length / 2);
  size_t pos = 0;
  while (pos < length) {
    uint32_t cp = 0;
    if (!DecodeUtf8Step(bytes, length, &pos, &cp)) cp = kReplacement;
    if (cp <= 0xFFFF) {
      out.push_back(static_cast<wchar_t>(cp));
    } else {
      // U+1F600 minus 0x10000 is 0xF600; its top ten bits give D83D and its low ten bits give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

std::wstring Utf8ToUtf16(const std::string& bytes) {
  return Utf8ToUtf16(bytes.data(), bytes.size());
}

std::string Utf16ToUtf8(const wchar_t* units, size_t length) {
  std::string out;
  if (length == 0) return out;
  out.reserve(static_cast<uint16_t>(units[0]) < 0x80 ? length : 3 * length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t u = static_cast<uint16_t>(units[i]);
    if (u < 0xD800 || u > 0xDFFF) {
      AppendUtf8(u, &out);
    } else if (u <= 0xDBFF && i + 1 < length &&
               static_cast<uint16_t>(units[i + 1]) >= 0xDC00 &&
               static_cast<uint16_t>(units[i + 1]) <= 0xDFFF) {
      const uint32_t low = static_cast<uint16_t>(units[i + 1]);
      // Reverses the split: D83D DE00 gives 0x10000 + 0x3D*0x400 + 0x200 = 0x1F600.
      AppendUtf8(0x10000 + (u - 0xD800) * 0x400 + (low - 0xDC00), &out);
      ++i;
    } else {
      AppendUtf8(kReplacement, &out);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::wstring& units) {
  return Utf16ToUtf8(units.data(), units.size());
}

}  // namespace veltrin_base
