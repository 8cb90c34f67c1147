/*
 * Turns the layout vocabulary's attribute strings into values: strict hex colours, comma-separated
 * integer rectangles and sizes, booleans, integers and image descriptors. ParseRect and ParseSize
 * share ParseInts. ParseImageDescriptor uses FindQuoted to pull out each key='...' value and then
 * parses it with ParseRect or ParseBool. HighDpiImagePath derives the scaled file name from an
 * image path.
 */
#include "uikit/ui_attributes.h"

#include <cwchar>
#include <cwctype>

namespace uikit {

bool ParseColor(const std::wstring& text, uint32_t* argb) {
  // The text must be exactly '#' plus eight characters. *argb is written only after the whole loop
  // succeeds, so any rejection leaves it untouched.
  if (text.size() != 9 || text[0] != L'#') return false;
  uint32_t value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    int digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    else return false;
    // Each digit shifts the earlier ones up four bits, so eight digits fill 32 bits with alpha in
    // the top byte: "#FF3370ff" gives 0xFF3370FF.
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  *argb = value;
  return true;
}

namespace {

// Up to `count` comma-separated integers; missing ones stay 0.
void ParseInts(const std::wstring& text, long* out, int count) {
  const wchar_t* p = text.c_str();
  for (int i = 0; i < count && *p; ++i) {
    wchar_t* end = nullptr;
    out[i] = std::wcstol(p, &end, 10);
    // When end equals p no number was read, so this slot and all later ones keep 0.
    if (end == p) break;
    p = end;
    while (*p == L' ') ++p;
    // Anything but a comma after a number ends the parse: "1,2;3" gives 1, 2, 0, 0.
    if (*p != L',') break;
    ++p;
  }
}

// The value of key='...' inside a descriptor, or false.
bool FindQuoted(const std::wstring& text, const wchar_t* key, std::wstring* value) {
  const std::wstring needle = std::wstring(key) + L"='";
  size_t at = 0;
  while ((at = text.find(needle, at)) != std::wstring::npos) {
    // The key must start a word: "file=" must not match inside "profile=".
    if (at == 0 || text[at - 1] == L' ') {
      const size_t start = at + needle.size();
      const size_t end = text.find(L'\'', start);
      // An unterminated quote fails the lookup instead of taking the rest of the text.
      if (end == std::wstring::npos) return false;
      *value = text.substr(start, end - start);
      return true;
    }
    // This skips past the rejected match, so the next search starts after it.
    at += needle.size();
  }
  return false;
}

}  // namespace

RECT ParseRect(const std::wstring& text) {
  long v[4] = {0, 0, 0, 0};
  ParseInts(text, v, 4);
  return RECT{v[0], v[1], v[2], v[3]};
}

SIZE ParseSize(const std::wstring& text) {
  long v[2] = {0, 0};
  ParseInts(text, v, 2);
  return SIZE{v[0], v[1]};
}

// Only the exact lower-case "true" is true; "True", "1" and empty text are false.
bool ParseBool(const std::wstring& text) { return text == L"true"; }

// Only the leading number counts: "12px" gives 12, and empty or non-numeric text gives 0.
int ParseInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

ImageDescriptor ParseImageDescriptor(const std::wstring& text) {
  ImageDescriptor image;
  std::wstring value;
  // Without a file='...' key, the whole text is the path and no other key is read.
  if (!FindQuoted(text, L"file", &image.file)) {
    image.file = text;
    return image;
  }
  if (FindQuoted(text, L"corner", &value)) image.corner = ParseRect(value);
  if (FindQuoted(text, L"dest", &value)) {
    image.dest = ParseRect(value);
    image.has_dest = true;
  }
  if (FindQuoted(text, L"noscale", &value)) image.noscale = ParseBool(value);
  return image;
}

std::wstring HighDpiImagePath(const std::wstring& path, int scale_percent) {
  if (scale_percent < 130) return path;
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  return path.substr(0, dot) + L"@200" + path.substr(dot);
}

}  // namespace uikit
