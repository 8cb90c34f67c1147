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
#include <vector>

// Drawing primitives of the kit: everything is drawn with GDI+ into a 32-bit
// premultiplied bitmap, so that layered windows keep their alpha.
namespace uikit {

Gdiplus::Color ToColor(uint32_t argb);
Gdiplus::Rect ToRect(const RECT& rc);
// A rounded rectangle path; `round` is the corner ellipse's size in pixels.
void AddRoundRect(Gdiplus::GraphicsPath* path, const RECT& rc, SIZE round);
void FillRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t argb, SIZE round);
void FillGradientRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t from, uint32_t to, SIZE round);
// The nine parts of a framed image stretched to a size: corners scaled from
// `corner` (source pixels) to `dest_corner`, edges and centre stretched, each pixel taken
// from the nearest source pixel of its own part. Four bytes a pixel, rows unpadded.
std::vector<uint8_t> StretchNineParts(const uint8_t* pixels, int width, int height, const RECT& corner,
                                      int dest_width, int dest_height, const RECT& dest_corner);
// Draws src (pixels of the image) into dest, stretched.
void DrawImagePart(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, const RECT& dest, const RECT& src);
// Draws an image pixel for pixel at a point.
void DrawImageUnscaled(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, int left, int top);

}  // namespace uikit
