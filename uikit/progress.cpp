/*
 * Maps layout attributes onto the bar's range, value and colours, and paints the background, then
 * a fill proportional to the value, then the border.
 */
#include "uikit/progress.h"

#include "uikit/render.h"
#include "uikit/ui_attributes.h"

namespace uikit {

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (name == L"min") min_ = ParseInt(value);
  else if (name == L"max") max_ = ParseInt(value);
  else if (name == L"value") SetValue(ParseInt(value));
  else if (name == L"forecolor") {
    if (ParseColor(value, &color)) fore_color_ = color;
  } else if (name == L"forecolor2") {
    if (ParseColor(value, &color)) fore_color2_ = color;
  } else return CControlUI::SetAttribute(name, value);
  Invalidate();
}

void CProgressUI::SetValue(int value) {
  // Checked against the current range, so a layout that gives value before a wider max loses it.
  if (value < min_ || value > max_) return;
  value_ = value;
  Invalidate();
}

void CProgressUI::Paint(Gdiplus::Graphics& graphics) {
  PaintBackground(graphics);
  if (max_ > min_ && value_ > min_) {
    RECT fill = rc_;
    // The fill width scales with the value: a bar 200 pixels wide with range 0..100 and value 25
    // gives MulDiv(200, 25, 100) = 50.
    fill.right = rc_.left + MulDiv(rc_.right - rc_.left, value_ - min_, max_ - min_);
    const SIZE round = {Scale(border_round_.cx), Scale(border_round_.cy)};
    if (fore_color2_) FillGradientRect(graphics, fill, fore_color_, fore_color2_, round);
    else FillRect(graphics, fill, fore_color_, round);
  }
  PaintBorder(graphics);
}

}  // namespace uikit
