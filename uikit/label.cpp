/*
 * Implements the text controls. CLabelUI parses its text attributes, paints the background, then
 * the text, then the border, and can size itself from measured text; CEditUI adds a read-only flag
 * and character input. Drawing and measuring both go through the paint manager, so without one no
 * text is drawn and EstimateSize returns the scaled fixed size.
 */
#include "uikit/label.h"

#include "uikit/paint_manager.h"
#include "uikit/render.h"
#include "uikit/ui_attributes.h"

namespace uikit {

// "showhtml" is accepted and ignored, and an unrecognised align or valign value leaves the current
// one.
void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (name == L"font") font_ = ParseInt(value);
  else if (name == L"textcolor") {
    if (ParseColor(value, &color)) text_color_ = color;
  } else if (name == L"textpadding") text_padding_ = ParseRect(value);
  else if (name == L"align") {
    if (value == L"center") align_ = Align::kCenter;
    else if (value == L"right") align_ = Align::kRight;
    else if (value == L"left") align_ = Align::kLeft;
  } else if (name == L"valign") {
    if (value == L"top") valign_ = VAlign::kTop;
    else if (value == L"bottom") valign_ = VAlign::kBottom;
    else if (value == L"vcenter" || value == L"center") valign_ = VAlign::kCenter;
  } else if (name == L"multiline") multiline_ = ParseBool(value);
  else if (name == L"wordbreak") word_break_ = ParseBool(value);
  else if (name == L"endellipsis") end_ellipsis_ = ParseBool(value);
  else if (name == L"autocalcwidth") auto_width_ = ParseBool(value);
  else if (name == L"autocalcheight") auto_height_ = ParseBool(value);
  else if (name == L"showhtml") {
    // Texts are always drawn plain.
  } else return CControlUI::SetAttribute(name, value);
  Invalidate();
}

void CLabelUI::SetTextColor(uint32_t argb) {
  text_color_ = argb;
  Invalidate();
}

void CLabelUI::SetFont(int id) {
  font_ = id;
  Invalidate();
}

RECT CLabelUI::ScaledTextPadding() const {
  return RECT{Scale(text_padding_.left), Scale(text_padding_.top), Scale(text_padding_.right),
              Scale(text_padding_.bottom)};
}

void CLabelUI::Paint(Gdiplus::Graphics& graphics) {
  PaintBackground(graphics);
  PaintText(graphics, text_color_);
  PaintBorder(graphics);
}

void CLabelUI::PaintText(Gdiplus::Graphics& graphics, uint32_t color) {
  if (text_.empty() || !manager_) return;
  const RECT pad = ScaledTextPadding();
  const RECT rc = {rc_.left + pad.left, rc_.top + pad.top, rc_.right - pad.right, rc_.bottom - pad.bottom};
  TextStyle style;
  // Alignments map to 0, 1 and 2 for left or top, centre, and right or bottom.
  style.align = align_ == Align::kLeft ? 0 : align_ == Align::kCenter ? 1 : 2;
  style.valign = valign_ == VAlign::kTop ? 0 : valign_ == VAlign::kCenter ? 1 : 2;
  // Either multiline or wordbreak turns on wrapping, both here and in EstimateSize.
  style.wrap = multiline_ || word_break_;
  style.ellipsis = end_ellipsis_;
  manager_->DrawText(graphics, font_, text_, rc, color, style);
}

SIZE CLabelUI::EstimateSize(SIZE available) {
  SIZE size = CControlUI::EstimateSize(available);
  if (!manager_ || (!auto_width_ && !auto_height_)) return size;
  const RECT pad = ScaledTextPadding();
  // Only an auto height needs a width limit: the available width less the text padding. With auto
  // width alone, 0 is passed. Example: text measured 80 by 16 with a padding of 4 on every side
  // gives 88 by 24.
  const int max_width = auto_height_ ? available.cx - pad.left - pad.right : 0;
  const SIZE text = manager_->MeasureText(font_, text_, max_width, multiline_ || word_break_);
  if (auto_width_) size.cx = text.cx + pad.left + pad.right;
  if (auto_height_) {
    size.cy = text.cy + pad.top + pad.bottom;
    // An auto height without auto width takes the full available width.
    if (!auto_width_) size.cx = available.cx;
  }
  return size;
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"readonly") read_only_ = ParseBool(value);
  else return CLabelUI::SetAttribute(name, value);
}

void CEditUI::OnChar(wchar_t c) {
  if (read_only_) return;
  // Backspace removes the last character. Other characters below space return early, with no
  // repaint and no notification.
  if (c == L'\b') {
    if (!text_.empty()) text_.pop_back();
  } else if (c >= L' ') {
    text_ += c;
  } else {
    return;
  }
  Invalidate();
  // The notification is sent after the text has changed, so a handler that reads the text sees the
  // new value.
  if (manager_) manager_->SendNotify(this, L"textchanged");
}

}  // namespace uikit
