/*
 * GDI+ helpers for colours, rounded and gradient fills, nine-part image stretching and image
 * drawing. FillRect and FillGradientRect reject empty rectangles, build a brush and hand it to
 * FillWithBrush. FillWithBrush draws a plain rectangle or an AddRoundRect path. StretchNineParts
 * builds one index map per axis with MapAxis, then copies whole 32-bit pixels through those maps.
 */
#include "uikit/render.h"

namespace uikit {

// Alpha is the top byte, followed by red, green and blue, matching the argb values the fills take.
Gdiplus::Color ToColor(uint32_t argb) {
  return Gdiplus::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                        static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

Gdiplus::Rect ToRect(const RECT& rc) {
  return Gdiplus::Rect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void AddRoundRect(Gdiplus::GraphicsPath* path, const RECT& rc, SIZE round) {
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  // Corners never exceed the rectangle, so a round larger than the shape is clamped to its size.
  const int dx = std::min<int>(round.cx, w);
  const int dy = std::min<int>(round.cy, h);
  if (dx <= 0 || dy <= 0) {
    path->AddRectangle(ToRect(rc));
    return;
  }
  // Four arcs as wide as the shape meet badly in small sizes (the slide dots).
  if (dx >= w && dy >= h) {
    path->AddEllipse(ToRect(rc));
    return;
  }
  // Arcs go clockwise from the top-left corner, and the path links consecutive arcs with the
  // straight edges between them.
  path->AddArc(rc.left, rc.top, dx, dy, 180, 90);
  path->AddArc(rc.right - dx, rc.top, dx, dy, 270, 90);
  path->AddArc(rc.right - dx, rc.bottom - dy, dx, dy, 0, 90);
  path->AddArc(rc.left, rc.bottom - dy, dx, dy, 90, 90);
  path->CloseFigure();
}

namespace {

void FillWithBrush(Gdiplus::Graphics& graphics, const RECT& rc, const Gdiplus::Brush& brush, SIZE round) {
  if (round.cx <= 0 || round.cy <= 0) {
    graphics.FillRectangle(&brush, ToRect(rc));
    return;
  }
  Gdiplus::GraphicsPath path;
  AddRoundRect(&path, rc, round);
  graphics.FillPath(&brush, &path);
}

}  // namespace

void FillRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t argb, SIZE round) {
  // A fully transparent colour draws nothing; the gradient fill has no such check.
  if ((argb >> 24) == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
  Gdiplus::SolidBrush brush(ToColor(argb));
  FillWithBrush(graphics, rc, brush, round);
}

void FillGradientRect(Gdiplus::Graphics& graphics, const RECT& rc, uint32_t from, uint32_t to, SIZE round) {
  if (rc.right <= rc.left || rc.bottom <= rc.top) return;
  // One pixel wider than the rectangle: GDI+ repeats the gradient past its end.
  Gdiplus::LinearGradientBrush brush(Gdiplus::Point(rc.left - 1, rc.top), Gdiplus::Point(rc.right + 1, rc.top),
                                     ToColor(from), ToColor(to));
  FillWithBrush(graphics, rc, brush, round);
}

namespace {

// Source index of each destination index along one axis of a nine-part image.
std::vector<int> MapAxis(int dest_size, int source_size, int corner_start, int corner_end, int dest_start,
                         int dest_end) {
  // A negative destination size gives an empty map.
  std::vector<int> map(static_cast<size_t>(std::max(0, dest_size)));
  const int dest_middle = dest_size - dest_start - dest_end;
  const int source_middle = source_size - corner_start - corner_end;
  for (int d = 0; d < dest_size; ++d) {
    int source;
    if (d < dest_start) {
      // Each destination pixel samples the source at its centre. With a source corner of 1 and a
      // destination corner of 2, d = 0 and d = 1 give 1/4 and 3/4, both source pixel 0.
      source = static_cast<int>((static_cast<int64_t>(d) * 2 + 1) * corner_start / (2 * dest_start));
    } else if (d >= dest_size - dest_end) {
      const int offset = d - (dest_size - dest_end);
      source = source_size - corner_end +
               static_cast<int>((static_cast<int64_t>(offset) * 2 + 1) * corner_end / (2 * dest_end));
    } else if (source_middle > 0 && dest_middle > 0) {
      // With a width of 10 taken from 4 and corners of 1, the middles are 8 and 2 wide. So d = 1
      // maps to 1 + 2/16 = 1, and d = 8 maps to 1 + 30/16 = 2.
      source = corner_start + static_cast<int>((static_cast<int64_t>(d - dest_start) * 2 + 1) * source_middle /
                                               (2 * dest_middle));
    } else {
      // An empty middle on either side repeats the first pixel after the start corner.
      source = corner_start;
    }
    // Clamping keeps indices inside the source when the corners are larger than the image or
    // overlap.
    map[static_cast<size_t>(d)] = std::min(std::max(source, 0), source_size - 1);
  }
  return map;
}

}  // namespace

std::vector<uint8_t> StretchNineParts(const uint8_t* pixels, int width, int height, const RECT& corner,
                                      int dest_width, int dest_height, const RECT& dest_corner) {
  std::vector<uint8_t> out;
  if (!pixels || width <= 0 || height <= 0 || dest_width <= 0 || dest_height <= 0) return out;
  const std::vector<int> columns =
      MapAxis(dest_width, width, corner.left, corner.right, dest_corner.left, dest_corner.right);
  const std::vector<int> rows = MapAxis(dest_height, height, corner.top, corner.bottom, dest_corner.top,
                                        dest_corner.bottom);
  // Four bytes per pixel, each copied as one uint32_t, so the channel order is kept as given.
  out.resize(static_cast<size_t>(dest_width) * dest_height * 4);
  auto* target = reinterpret_cast<uint32_t*>(out.data());
  const auto* source = reinterpret_cast<const uint32_t*>(pixels);
  for (int y = 0; y < dest_height; ++y) {
    const uint32_t* row = source + static_cast<size_t>(rows[static_cast<size_t>(y)]) * width;
    for (int x = 0; x < dest_width; ++x) *target++ = row[columns[static_cast<size_t>(x)]];
  }
  return out;
}

void DrawImagePart(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, const RECT& d, const RECT& s) {
  if (d.right <= d.left || d.bottom <= d.top || s.right <= s.left || s.bottom <= s.top) return;
  // Mirrored edges keep the filter from blending in transparency past the image's edge.
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  graphics.DrawImage(image, Gdiplus::Rect(d.left, d.top, d.right - d.left, d.bottom - d.top), s.left, s.top,
                     s.right - s.left, s.bottom - s.top, Gdiplus::UnitPixel, &attributes);
}

void DrawImageUnscaled(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, int left, int top) {
  // The caller's interpolation mode is restored after drawing, so later draws are unaffected.
  const Gdiplus::InterpolationMode mode = graphics.GetInterpolationMode();
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  const INT width = static_cast<INT>(image->GetWidth());
  const INT height = static_cast<INT>(image->GetHeight());
  graphics.DrawImage(image, Gdiplus::Rect(left, top, width, height), 0, 0, width, height, Gdiplus::UnitPixel);
  graphics.SetInterpolationMode(mode);
}

}  // namespace uikit
