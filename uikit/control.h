#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace Gdiplus {
class Graphics;
}

namespace uikit {

class CPaintManagerUI;
class CContainerUI;

// Float alignment: where a floating control sits inside its parent.
enum FloatAlign : unsigned {
  kFloatCenterX = 1,
  kFloatBottom = 8,
};

// A control of the layout tree: geometry in layout units (scaled to pixels by the paint
// manager unless `noscale`), background, border and custom attributes. Containers and
// the text and button controls derive from it.
class CControlUI {
 public:
  CControlUI() = default;
  virtual ~CControlUI() = default;
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual const wchar_t* GetClass() const { return L"ControlUI"; }
  // Clickable controls are the ones a mouse press and release activate.
  virtual bool IsClickable() const { return false; }
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Lays the control (and its children) out in a pixel rectangle of the window.
  virtual void SetPos(const RECT& rc);
  virtual void Paint(Gdiplus::Graphics& graphics);
  // The size the control wants in pixels when it computes its own size; the fixed size
  // (scaled) otherwise.
  virtual SIZE EstimateSize(SIZE available);
  virtual CControlUI* FindControlAt(POINT point);
  virtual CControlUI* FindControlByName(const std::wstring& name);
  virtual void SetManager(CPaintManagerUI* manager, CContainerUI* parent);
  // Mouse state changes from the paint manager.
  virtual void SetHot(bool hot);
  virtual void SetPushed(bool pushed);
  // A press and release on the control.
  virtual void Activate() {}

  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  virtual std::wstring GetText() const { return text_; }
  virtual void SetText(const std::wstring& text);
  bool IsVisible() const { return visible_; }
  void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsFloat() const { return float_; }
  unsigned GetFloatAlign() const { return float_align_; }
  void SetFloatAlign(unsigned align);

  int GetFixedWidth() const { return fixed_width_; }
  int GetFixedHeight() const { return fixed_height_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  int GetMinHeight() const { return min_height_; }
  RECT GetPadding() const { return padding_; }
  void SetPadding(const RECT& padding);
  bool IsPaddingNoScale() const { return padding_noscale_; }
  bool IsNoScale() const { return noscale_; }

  void SetBkColor(uint32_t argb);
  uint32_t GetBkColor() const { return bk_color_; }
  void SetBkImage(const std::wstring& image);
  const std::wstring& GetBkImage() const { return bk_image_; }
  void SetBorderColor(uint32_t argb);
  uint32_t GetBorderColor() const { return border_color_; }
  void SetBorderRound(SIZE round);

  // Pixel rectangle in window client coordinates, valid after the last layout.
  const RECT& GetPos() const { return rc_; }
  // The pixel rectangle relative to the parent's; setting it pins a floating control
  // there until the next call.
  RECT GetRelativePos() const;
  void SetRelativePos(const RECT& rc);

  void AddCustomAttribute(const std::wstring& name, const std::wstring& value);
  // Null when the attribute is not set.
  const std::wstring* GetCustomAttribute(const std::wstring& name) const;

  CContainerUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  // Layout units to pixels at the manager's scale (not for `noscale` sizes).
  int Scale(int value) const;
  int ScaleSize(int value) const { return noscale_ ? value : Scale(value); }
  RECT ScalePadding() const;
  void Invalidate();

 protected:
  friend class CContainerUI;
  void PaintBackground(Gdiplus::Graphics& graphics);
  void PaintBorder(Gdiplus::Graphics& graphics);
  // Draws an image descriptor in the control's rectangle; false when it cannot be loaded.
  bool DrawImage(Gdiplus::Graphics& graphics, const std::wstring& descriptor);

  CPaintManagerUI* manager_ = nullptr;
  CContainerUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  RECT rc_ = {0, 0, 0, 0};
  bool visible_ = true;
  bool enabled_ = true;
  bool float_ = false;
  unsigned float_align_ = 0;
  RECT float_pos_ = {0, 0, 0, 0};
  bool relative_pinned_ = false;
  RECT relative_pos_ = {0, 0, 0, 0};
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  int min_height_ = 0;
  RECT padding_ = {0, 0, 0, 0};
  bool padding_noscale_ = false;
  bool noscale_ = false;
  uint32_t bk_color_ = 0;
  std::wstring bk_image_;
  uint32_t border_color_ = 0;
  int border_size_ = 0;
  int top_border_size_ = 0;
  int bottom_border_size_ = 0;
  SIZE border_round_ = {0, 0};
  bool hot_ = false;
  bool pushed_ = false;
  std::map<std::wstring, std::wstring> custom_;
};

}  // namespace uikit
