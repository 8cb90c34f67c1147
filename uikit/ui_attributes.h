#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Parsing of the layout vocabulary's attribute values: colours, rectangles, sizes,
// booleans and image descriptors.
namespace uikit {

// "#AARRGGBB" (eight hexadecimal digits, alpha first); false for anything else.
bool ParseColor(const std::wstring& text, uint32_t* argb);
// "l,t,r,b" (missing parts are 0).
RECT ParseRect(const std::wstring& text);
// "cx,cy".
SIZE ParseSize(const std::wstring& text);
bool ParseBool(const std::wstring& text);
int ParseInt(const std::wstring& text);

// A bare path or "file='<path>' corner='l,t,r,b' dest='l,t,r,b' noscale='true'".
struct ImageDescriptor {
  std::wstring file;
  RECT corner = {0, 0, 0, 0};
  RECT dest = {0, 0, 0, 0};
  bool has_dest = false;
  bool noscale = false;
};
ImageDescriptor ParseImageDescriptor(const std::wstring& text);

// The path the kit tries first at the given scale: "@200" before the extension from
// 130 percent on, the path itself below.
std::wstring HighDpiImagePath(const std::wstring& path, int scale_percent);

}  // namespace uikit
