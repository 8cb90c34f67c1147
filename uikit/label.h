#pragma once

#include "uikit/control.h"

namespace uikit {

// A control that shows one text: font, alignment, colour, padding, wrapping and an
// ellipsis at the end; it can compute its own width or height from the text.
class CLabelUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"LabelUI"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Paint(Gdiplus::Graphics& graphics) override;
  SIZE EstimateSize(SIZE available) override;

  void SetAutoCalcWidth(bool on) { auto_width_ = on; }
  void SetAutoCalcHeight(bool on) { auto_height_ = on; }
  void SetTextColor(uint32_t argb);
  void SetFont(int id);

 protected:
  void PaintText(Gdiplus::Graphics& graphics, uint32_t color);
  RECT ScaledTextPadding() const;

  int font_ = -1;
  uint32_t text_color_ = 0xFF000000;
  RECT text_padding_ = {0, 0, 0, 0};
  enum class Align { kLeft, kCenter, kRight } align_ = Align::kLeft;
  enum class VAlign { kTop, kCenter, kBottom } valign_ = VAlign::kCenter;
  bool multiline_ = false;
  bool word_break_ = false;
  bool end_ellipsis_ = false;
  bool auto_width_ = false;
  bool auto_height_ = false;
};

// A label meant for longer texts; the same drawing.
class CTextUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override { return L"TextUI"; }
};

// A one-line text field. Read-only fields only show their text; others take typed
// characters and Backspace while they have the keyboard.
class CEditUI : public CLabelUI {
 public:
  CEditUI() { end_ellipsis_ = true; }
  const wchar_t* GetClass() const override { return L"EditUI"; }
  bool IsClickable() const override { return !read_only_; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool IsReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // A character typed while the field has the keyboard.
  void OnChar(wchar_t c);

 private:
  bool read_only_ = false;
};

}  // namespace uikit
