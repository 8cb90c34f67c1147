/*
 * Buttons and options that pick an image and background colour from their enabled, hot, pushed and
 * selected state, and send notifications through the paint manager when activated. CButtonUI
 * handles its own attributes and passes any other name to CLabelUI, and COptionUI does the same on
 * top of CButtonUI. Paint swaps a state colour into the background only while PaintBackground
 * runs. COptionUI adds a selected flag, which Activate toggles after the click notification.
 */
#include "uikit/button.h"

#include "uikit/paint_manager.h"
#include "uikit/render.h"
#include "uikit/ui_attributes.h"

namespace uikit {

// An unrecognised name returns through the base class before Invalidate. A colour that fails to
// parse keeps the old value but still invalidates.
void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  uint32_t color = 0;
  if (name == L"normalimage") normal_image_ = value;
  else if (name == L"hotimage") hot_image_ = value;
  else if (name == L"pushedimage") pushed_image_ = value;
  else if (name == L"disabledimage") disabled_image_ = value;
  else if (name == L"hotbkcolor") {
    if (ParseColor(value, &color)) hot_bk_color_ = color;
  } else if (name == L"pushedbkcolor") {
    if (ParseColor(value, &color)) pushed_bk_color_ = color;
  } else return CLabelUI::SetAttribute(name, value);
  Invalidate();
}

const std::wstring& CButtonUI::StateImage() const {
  // Checked in priority order: disabled, then pushed, then hot (pushed also falls back to the hot
  // image). normal_image_ is the fallback and may be empty, which skips drawing.
  if (!enabled_ && !disabled_image_.empty()) return disabled_image_;
  if (enabled_ && pushed_ && !pushed_image_.empty()) return pushed_image_;
  if (enabled_ && (hot_ || pushed_) && !hot_image_.empty()) return hot_image_;
  return normal_image_;
}

void CButtonUI::Paint(Gdiplus::Graphics& graphics) {
  const uint32_t normal = bk_color_;
  uint32_t color = bk_color_;
  // A zero state colour counts as unset. When disabled, alpha is halved, so 0xFF336699 becomes
  // 0x7F336699, and a fully transparent colour is left alone.
  if (enabled_ && pushed_ && pushed_bk_color_) color = pushed_bk_color_;
  else if (enabled_ && (hot_ || pushed_) && hot_bk_color_) color = hot_bk_color_;
  else if (!enabled_ && (color >> 24)) color = (color & 0x00FFFFFF) | (((color >> 24) / 2) << 24);
  // PaintBackground reads the member, so the state colour is written in just for that call and
  // restored at once, leaving the stored colour unchanged.
  bk_color_ = color;
  PaintBackground(graphics);
  bk_color_ = normal;
  const std::wstring& image = StateImage();
  if (!image.empty()) DrawImage(graphics, image);
  uint32_t text_color = text_color_;
  // Disabled text gets the same alpha halving as the background.
  if (!enabled_) text_color = (text_color & 0x00FFFFFF) | (((text_color >> 24) / 2) << 24);
  PaintText(graphics, text_color);
  PaintBorder(graphics);
}

void CButtonUI::Activate() {
  if (manager_) manager_->SendNotify(this, L"click");
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selected") selected_ = ParseBool(value);
  else if (name == L"selectedimage") selected_image_ = value;
  else if (name == L"selectedhotimage") selected_hot_image_ = value;
  else if (name == L"selecteddisabledimage") selected_disabled_image_ = value;
  else return CButtonUI::SetAttribute(name, value);
  Invalidate();
}

const std::wstring& COptionUI::StateImage() const {
  // Unselected options look exactly like buttons.
  if (!selected_) return CButtonUI::StateImage();
  if (!enabled_ && !selected_disabled_image_.empty()) return selected_disabled_image_;
  if (enabled_ && (hot_ || pushed_) && !selected_hot_image_.empty()) return selected_hot_image_;
  return selected_image_;
}

void COptionUI::Activate() {
  CButtonUI::Activate();
  // The click notification goes out before the flip, so click handlers still see the old
  // selection.
  Selected(!selected_);
}

void COptionUI::Selected(bool selected, bool notify) {
  // Setting the same value returns early, with no repaint and no selectchanged notification.
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
  if (notify && manager_) manager_->SendNotify(this, L"selectchanged");
}

}  // namespace uikit
