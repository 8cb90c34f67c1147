#include "framework/text/version_utils.h"

#include <cstdlib>
#include <cwchar>

namespace Utils {

bool ParseVersion(const wchar_t* text, uint32_t* ms, uint32_t* ls) {
  if (ms) *ms = 0;
  if (ls) *ls = 0;
  if (!text) return false;
  uint32_t parts[4] = {0, 0, 0, 0};
  const wchar_t* start = text;
  for (int i = 0; i < 4; ++i) {
    const wchar_t* dot = wcschr(start, L'.');
    // _wtoi stops at the dot, so the part needs no copy.
    parts[i] = static_cast<uint32_t>(_wtoi(start)) & 0xFFFF;
    if (!dot) break;
    start = dot + 1;
  }
  if (ms) *ms = (parts[0] << 16) | parts[1];
  if (ls) *ls = (parts[2] << 16) | parts[3];
  return true;
}

int CompareVersion(const std::wstring& a, const std::wstring& b) {
  uint32_t ms_a, ls_a, ms_b, ls_b;
  ParseVersion(a.c_str(), &ms_a, &ls_a);
  ParseVersion(b.c_str(), &ms_b, &ls_b);
  // Differences of the words as signed 32-bit values, wrapping as callers expect.
  if (ms_a != ms_b) return static_cast<int32_t>(ms_a - ms_b);
  return static_cast<int32_t>(ls_a - ls_b);
}

}  // namespace Utils
