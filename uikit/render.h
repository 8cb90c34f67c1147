#pragma once

#include <windows.h>
// GDI+ needs min/max and the COM headers that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>

// Drawing primitives of the kit: everything is drawn with GDI+ into a 32-bit
// premultiplied bitmap, so that layered windows keep their alpha.
namespace uikit {

Gdiplus::Color ToColor(uint32_t argb);
Gdiplus::Rect ToRect(const RECT& rc);
// A rounded rectangle path; `round` is the corner ellipse's size in pixels.
void AddRoundRect(Gdiplus::GraphicsPath* path, const RECT& rc, SIZE round);
void FillRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t argb, SIZE round);
void FillGradientRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t from, uint32_t to, SIZE round);
// Draws src (pixels of the image) into dest; a non-empty corner draws the nine parts.
void DrawImagePart(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, const RECT& dest,
                   const RECT& src, const RECT& corner, const RECT& dest_corner);

}  // namespace uikit
