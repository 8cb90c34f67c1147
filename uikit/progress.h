#pragma once

#include "uikit/control.h"

namespace uikit {

// A horizontal bar filled to value between min and max, the fill shading from the
// fore colour to the second fore colour when one is given.
class CProgressUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"ProgressUI"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Paint(Gdiplus::Graphics& graphics) override;
  int GetValue() const { return value_; }
  // Values outside min..max are ignored.
  void SetValue(int value);

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  uint32_t fore_color_ = 0;
  uint32_t fore_color2_ = 0;
};

}  // namespace uikit
