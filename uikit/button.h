#pragma once

#include "uikit/label.h"

namespace uikit {

// A label that reacts to the mouse: state images and colours for hot, pushed and
// disabled, and a "click" notification when it is pressed and released.
class CButtonUI : public CLabelUI {
 public:
  CButtonUI() { align_ = Align::kCenter; }
  const wchar_t* GetClass() const override { return L"ButtonUI"; }
  bool IsClickable() const override { return enabled_; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Paint(Gdiplus::Graphics& graphics) override;
  void Activate() override;

 protected:
  // The state image to draw, or empty.
  virtual const std::wstring& StateImage() const;

  std::wstring normal_image_;
  std::wstring hot_image_;
  std::wstring pushed_image_;
  std::wstring disabled_image_;
  uint32_t hot_bk_color_ = 0;
  uint32_t pushed_bk_color_ = 0;
};

// A button that keeps a selected state, toggled by a click ("selectchanged").
class COptionUI : public CButtonUI {
 public:
  COptionUI() { align_ = Align::kLeft; }
  const wchar_t* GetClass() const override { return L"OptionUI"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Activate() override;
  bool IsSelected() const { return selected_; }
  // With notify, a change sends "selectchanged".
  void Selected(bool selected, bool notify = true);

 protected:
  const std::wstring& StateImage() const override;

 private:
  bool selected_ = false;
  std::wstring selected_image_;
  std::wstring selected_hot_image_;
  std::wstring selected_disabled_image_;
};

}  // namespace uikit
