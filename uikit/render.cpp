#include "uikit/render.h"

namespace uikit {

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
  const int dx = std::min<int>(round.cx, w);
  const int dy = std::min<int>(round.cy, h);
  if (dx <= 0 || dy <= 0) {
    path->AddRectangle(ToRect(rc));
    return;
  }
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

void DrawPiece(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, int dl, int dt, int dr, int db, int sl, int st,
               int sr, int sb) {
  if (dr <= dl || db <= dt || sr <= sl || sb <= st) return;
  // Mirrored edges keep the filter from blending in pixels of the neighbouring part.
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  graphics.DrawImage(image, Gdiplus::Rect(dl, dt, dr - dl, db - dt), sl, st, sr - sl, sb - st, Gdiplus::UnitPixel,
                     &attributes);
}

}  // namespace

void DrawImagePart(Gdiplus::Graphics& graphics, Gdiplus::Bitmap* image, const RECT& d, const RECT& s,
                   const RECT& c, const RECT& dc) {
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    DrawPiece(graphics, image, d.left, d.top, d.right, d.bottom, s.left, s.top, s.right, s.bottom);
    return;
  }
  // The parts of a framed image are uniform along their stretch: sampling neighbours
  // would only blend in the next part's edge.
  const Gdiplus::InterpolationMode mode = graphics.GetInterpolationMode();
  const Gdiplus::PixelOffsetMode offset = graphics.GetPixelOffsetMode();
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
  const int dx[4] = {d.left, d.left + dc.left, d.right - dc.right, d.right};
  const int dy[4] = {d.top, d.top + dc.top, d.bottom - dc.bottom, d.bottom};
  const int sx[4] = {s.left, s.left + c.left, s.right - c.right, s.right};
  const int sy[4] = {s.top, s.top + c.top, s.bottom - c.bottom, s.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      DrawPiece(graphics, image, dx[col], dy[row], dx[col + 1], dy[row + 1], sx[col], sy[row], sx[col + 1],
                sy[row + 1]);
    }
  }
  graphics.SetInterpolationMode(mode);
  graphics.SetPixelOffsetMode(offset);
}

}  // namespace uikit
