#pragma once

#include <memory>
#include <vector>

#include "uikit/control.h"

namespace uikit {

// A control with children: inset, gap between children and centring of children.
// Floating children are placed by their own position inside the container.
class CContainerUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"ContainerUI"; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetPos(const RECT& rc) override;
  void Paint(Gdiplus::Graphics& graphics) override;
  CControlUI* FindControlAt(POINT point) override;
  CControlUI* FindControlByName(const std::wstring& name) override;
  void SetManager(CPaintManagerUI* manager, CContainerUI* parent) override;

  void Add(std::unique_ptr<CControlUI> child);
  int GetCount() const { return static_cast<int>(children_.size()); }
  CControlUI* GetItemAt(int index) const { return children_[index].get(); }
  // The inset in pixels at the current scale.
  RECT GetInset() const;

 protected:
  // Lays out the children that are not floating inside `inner`.
  virtual void LayoutChildren(const RECT& inner);
  void PlaceFloat(CControlUI* child);
  std::vector<CControlUI*> VisibleFlowChildren() const;

  std::vector<std::unique_ptr<CControlUI>> children_;
  RECT inset_ = {0, 0, 0, 0};
  int child_padding_ = 0;
  bool center_children_ = false;
};

// Children stacked top to bottom; those without a fixed height share the rest.
class CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override { return L"VerticalLayoutUI"; }

 protected:
  void LayoutChildren(const RECT& inner) override;
};

// Children side by side; those without a fixed width share the rest.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override { return L"HorizontalLayoutUI"; }

 protected:
  void LayoutChildren(const RECT& inner) override;
};

}  // namespace uikit
