/*
 * Implements the base control: attributes parsed from name/value strings, geometry, mouse and
 * visibility state, and painting of background, border and image descriptors. Each setter stores
 * its value and calls Invalidate, which asks the paint manager, when one is set, for a repaint.
 * Sizes are kept in layout units and turned into pixels through Scale, which defers to the
 * manager, so pixel sizes depend on SetManager having been called. DrawImage keeps a nine-part
 * stretched bitmap in the image data and rebuilds it only when the target size or corners change.
 */
#include "uikit/control.h"

#include "uikit/container.h"
#include "uikit/paint_manager.h"
#include "uikit/render.h"
#include "uikit/ui_attributes.h"

namespace uikit {

// Unknown names are ignored but still invalidate. Colours are stored only when ParseColor
// succeeds, so an unparsable colour keeps the previous one.
void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (name == L"name") name_ = value;
  else if (name == L"text") SetText(value);
  else if (name == L"pos") {
    float_pos_ = ParseRect(value);
    // "pos" sets the fixed size only on an axis with positive extent: left 10 and right 60 give
    // width 50, while right at or below left leaves the width unchanged.
    if (float_pos_.right > float_pos_.left) fixed_width_ = float_pos_.right - float_pos_.left;
    if (float_pos_.bottom > float_pos_.top) fixed_height_ = float_pos_.bottom - float_pos_.top;
  } else if (name == L"float") float_ = ParseBool(value);
  else if (name == L"padding") padding_ = ParseRect(value);
  else if (name == L"paddingnoscale") padding_noscale_ = ParseBool(value);
  else if (name == L"noscale") noscale_ = ParseBool(value);
  else if (name == L"width") fixed_width_ = ParseInt(value);
  else if (name == L"height") fixed_height_ = ParseInt(value);
  else if (name == L"minheight") min_height_ = ParseInt(value);
  else if (name == L"visible") visible_ = ParseBool(value);
  else if (name == L"enabled") enabled_ = ParseBool(value);
  else if (name == L"bkcolor") {
    if (ParseColor(value, &color)) bk_color_ = color;
  } else if (name == L"bkimage") bk_image_ = value;
  else if (name == L"bordercolor") {
    if (ParseColor(value, &color)) border_color_ = color;
  } else if (name == L"bordersize") border_size_ = ParseInt(value);
  else if (name == L"topbordersize") top_border_size_ = ParseInt(value);
  else if (name == L"bottombordersize") bottom_border_size_ = ParseInt(value);
  else if (name == L"borderround") border_round_ = ParseSize(value);
  Invalidate();
}

void CControlUI::SetPos(const RECT& rc) { rc_ = rc; }

void CControlUI::Paint(Gdiplus::Graphics& graphics) {
  PaintBackground(graphics);
  PaintBorder(graphics);
}

SIZE CControlUI::EstimateSize(SIZE) { return SIZE{ScaleSize(fixed_width_), ScaleSize(fixed_height_)}; }

CControlUI* CControlUI::FindControlAt(POINT point) {
  if (!visible_ || !PtInRect(&rc_, point)) return nullptr;
  return this;
}

CControlUI* CControlUI::FindControlByName(const std::wstring& name) { return name_ == name ? this : nullptr; }

void CControlUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

void CControlUI::SetHot(bool hot) {
  // Nothing is repainted when the state does not change.
  if (hot_ == hot) return;
  hot_ = hot;
  Invalidate();
}

void CControlUI::SetPushed(bool pushed) {
  if (pushed_ == pushed) return;
  pushed_ = pushed;
  Invalidate();
}

void CControlUI::SetText(const std::wstring& text) {
  text_ = text;
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  visible_ = visible;
  Invalidate();
}

void CControlUI::SetEnabled(bool enabled) {
  enabled_ = enabled;
  // Disabling clears hot and pushed directly rather than through SetHot and SetPushed, so
  // overrides of those are not called.
  if (!enabled) hot_ = pushed_ = false;
  Invalidate();
}

void CControlUI::SetFloatAlign(unsigned align) {
  float_align_ = align;
  Invalidate();
}

void CControlUI::SetFixedWidth(int width) {
  fixed_width_ = width;
  Invalidate();
}

void CControlUI::SetFixedHeight(int height) {
  fixed_height_ = height;
  Invalidate();
}

void CControlUI::SetPadding(const RECT& padding) {
  padding_ = padding;
  Invalidate();
}

void CControlUI::SetBkColor(uint32_t argb) {
  bk_color_ = argb;
  Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
  bk_image_ = image;
  Invalidate();
}

void CControlUI::SetBorderColor(uint32_t argb) {
  border_color_ = argb;
  Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
  border_round_ = round;
  Invalidate();
}

RECT CControlUI::GetRelativePos() const {
  RECT rc = rc_;
  // The rectangle is offset by the parent's current top-left; without a parent the window
  // rectangle is returned as is.
  if (parent_) OffsetRect(&rc, -parent_->GetPos().left, -parent_->GetPos().top);
  return rc;
}

void CControlUI::SetRelativePos(const RECT& rc) {
  // The pinned flag makes the parent's PlaceFloat reuse relative_pos_ on each layout. rc_ is also
  // set at once from the parent's current position, so the control moves before the next layout.
  relative_pinned_ = true;
  relative_pos_ = rc;
  rc_ = rc;
  if (parent_) OffsetRect(&rc_, parent_->GetPos().left, parent_->GetPos().top);
  Invalidate();
}

void CControlUI::AddCustomAttribute(const std::wstring& name, const std::wstring& value) { custom_[name] = value; }

const std::wstring* CControlUI::GetCustomAttribute(const std::wstring& name) const {
  const auto it = custom_.find(name);
  // The pointer refers into custom_, so it reflects later values set for the same name.
  return it == custom_.end() ? nullptr : &it->second;
}

// Without a manager values pass through unchanged, which is a 1:1 scale.
int CControlUI::Scale(int value) const { return manager_ ? manager_->Scale(value) : value; }

RECT CControlUI::ScalePadding() const {
  // With paddingnoscale the stored padding is used directly as pixels.
  if (padding_noscale_) return padding_;
  return RECT{Scale(padding_.left), Scale(padding_.top), Scale(padding_.right), Scale(padding_.bottom)};
}

void CControlUI::Invalidate() {
  if (manager_) manager_->Invalidate();
}

void CControlUI::PaintBackground(Gdiplus::Graphics& graphics) {
  const SIZE round = {Scale(border_round_.cx), Scale(border_round_.cy)};
  FillRect(graphics, rc_, bk_color_, round);
  // Any background image is drawn over the filled colour.
  if (!bk_image_.empty()) DrawImage(graphics, bk_image_);
}

void CControlUI::PaintBorder(Gdiplus::Graphics& graphics) {
  // A border colour with alpha byte 0 draws nothing. A uniform border_size_ takes precedence over
  // the top and bottom sizes.
  if ((border_color_ >> 24) == 0) return;
  if (border_size_ > 0) {
    const SIZE round = {Scale(border_round_.cx), Scale(border_round_.cy)};
    const int size = Scale(border_size_);
    Gdiplus::Pen pen(ToColor(border_color_), static_cast<Gdiplus::REAL>(size));
    // Inset alignment keeps the stroke inside the path, and the path is shrunk by one on the right
    // and bottom so it ends on the control's last pixel column and row rather than just outside.
    pen.SetAlignment(Gdiplus::PenAlignmentInset);
    RECT rc = rc_;
    rc.right -= 1;
    rc.bottom -= 1;
    Gdiplus::GraphicsPath path;
    AddRoundRect(&path, rc, round);
    graphics.DrawPath(&pen, &path);
    return;
  }
  if (top_border_size_ > 0) {
    // Top and bottom borders are square filled strips that ignore the rounding.
    FillRect(graphics, RECT{rc_.left, rc_.top, rc_.right, rc_.top + Scale(top_border_size_)}, border_color_, {});
  }
  if (bottom_border_size_ > 0) {
    FillRect(graphics, RECT{rc_.left, rc_.bottom - Scale(bottom_border_size_), rc_.right, rc_.bottom}, border_color_,
             {});
  }
}

bool CControlUI::DrawImage(Gdiplus::Graphics& graphics, const std::wstring& descriptor) {
  // Fails when there is no manager or when the manager has no image for the descriptor's file.
  if (!manager_) return false;
  const ImageDescriptor image = ParseImageDescriptor(descriptor);
  const CPaintManagerUI::ImageData* data = manager_->GetImage(image.file);
  if (!data) return false;
  auto scale = [&](int v) { return image.noscale ? v : Scale(v); };
  RECT dest = rc_;
  // With a dest in the descriptor, the image goes at that offset from the control's top-left,
  // scaled unless the descriptor says noscale; otherwise it fills rc_.
  if (image.has_dest) {
    dest = RECT{rc_.left + scale(image.dest.left), rc_.top + scale(image.dest.top), rc_.left + scale(image.dest.right),
                rc_.top + scale(image.dest.bottom)};
  }
  const int f = data->factor;
  const RECT& c = image.corner;
  // Source corners are in bitmap pixels, the descriptor's corner times the image data's factor,
  // while destination corners are scaled like other sizes. Example: a corner of 4 with factor 2
  // takes 8 source pixels.
  const RECT src_corner = {c.left * f, c.top * f, c.right * f, c.bottom * f};
  const RECT dest_corner = {scale(c.left), scale(c.top), scale(c.right), scale(c.bottom)};
  // With no corners, the whole bitmap is stretched into dest in one call.
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    DrawImagePart(graphics, data->bitmap.get(), dest, RECT{0, 0, data->width, data->height});
    return true;
  }
  // A framed image is stretched here and drawn at its size: GDI+ under Wine leaves the
  // first row and column of each stretched part transparent, a seam along the corners.
  const SIZE size = {dest.right - dest.left, dest.bottom - dest.top};
  auto& stretched = data->stretched;
  // The cache is rebuilt only when the destination size or either corner rectangle differs from
  // the last build.
  if (!stretched.bitmap || stretched.size.cx != size.cx || stretched.size.cy != size.cy ||
      !EqualRect(&stretched.corner, &src_corner) || !EqualRect(&stretched.dest_corner, &dest_corner)) {
    // The bitmap is released before the pixel buffer it was built on is replaced.
    stretched.bitmap.reset();
    stretched.pixels =
        StretchNineParts(data->pixels.data(), data->width, data->height, src_corner, size.cx, size.cy, dest_corner);
    // An empty result leaves the cache without a bitmap and reports failure.
    if (stretched.pixels.empty()) return false;
    stretched.size = size;
    stretched.corner = src_corner;
    stretched.dest_corner = dest_corner;
    stretched.bitmap.reset(new Gdiplus::Bitmap(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB,
                                               stretched.pixels.data()));
  }
  DrawImageUnscaled(graphics, stretched.bitmap.get(), dest.left, dest.top);
  return true;
}

}  // namespace uikit
