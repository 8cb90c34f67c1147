/*
 * Lays out and paints a tree of child controls. SetPos stores the container's rectangle, shrinks
 * it by the scaled inset and passes the inner rectangle to the virtual LayoutChildren, which
 * places the visible children that are not floating. Floating children are placed afterwards by
 * PlaceFloat against the full rectangle. The base container gives every flow child the whole inner
 * area, while the vertical and horizontal layouts split one axis between fixed-size children and
 * an equal share for the rest. Paint, name lookup and SetManager walk children_ in order; the hit
 * test walks it in reverse.
 */
#include "uikit/container.h"

#include <algorithm>

#include "uikit/render.h"
#include "uikit/ui_attributes.h"

namespace uikit {

// Known names invalidate here; any other name goes to CControlUI::SetAttribute, which invalidates
// on its own.
void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"inset") inset_ = ParseRect(value);
  else if (name == L"childpadding") child_padding_ = ParseInt(value);
  else if (name == L"childalign") center_children_ = value == L"center";
  else return CControlUI::SetAttribute(name, value);
  Invalidate();
}

RECT CContainerUI::GetInset() const {
  return RECT{Scale(inset_.left), Scale(inset_.top), Scale(inset_.right), Scale(inset_.bottom)};
}

void CContainerUI::SetPos(const RECT& rc) {
  // rc_ is stored first because PlaceFloat reads it. Floats are placed after the flow layout and
  // against the whole rectangle, not the inset one.
  rc_ = rc;
  const RECT inset = GetInset();
  const RECT inner = {rc.left + inset.left, rc.top + inset.top, rc.right - inset.right, rc.bottom - inset.bottom};
  LayoutChildren(inner);
  for (auto& child : children_) {
    if (child->IsVisible() && child->IsFloat()) PlaceFloat(child.get());
  }
}

void CContainerUI::LayoutChildren(const RECT& inner) {
  for (CControlUI* child : VisibleFlowChildren()) child->SetPos(inner);
}

std::vector<CControlUI*> CContainerUI::VisibleFlowChildren() const {
  std::vector<CControlUI*> out;
  for (const auto& child : children_) {
    if (child->IsVisible() && !child->IsFloat()) out.push_back(child.get());
  }
  return out;
}

void CContainerUI::PlaceFloat(CControlUI* child) {
  // A pinned child keeps the rectangle given to SetRelativePos, moved by the container's current
  // top-left.
  if (child->relative_pinned_) {
    RECT rc = child->relative_pos_;
    OffsetRect(&rc, rc_.left, rc_.top);
    child->SetPos(rc);
    return;
  }
  const int pw = rc_.right - rc_.left;
  const int ph = rc_.bottom - rc_.top;
  int w = child->ScaleSize(child->GetFixedWidth());
  int h = child->ScaleSize(child->GetFixedHeight());
  // A width or height of zero or less takes the container's full size. Example: a container at
  // (10,20), 200 by 100, and a child 50 wide with kFloatCenterX and no height give w 50, h 100 and
  // left 10 + (200 - 50) / 2 = 85.
  if (w <= 0) w = pw;
  if (h <= 0) h = ph;
  int left = rc_.left + Scale(child->float_pos_.left);
  int top = rc_.top + Scale(child->float_pos_.top);
  // Each alignment flag overrides the "pos" offset only on its own axis.
  if (child->GetFloatAlign() & kFloatCenterX) left = rc_.left + (pw - w) / 2;
  if (child->GetFloatAlign() & kFloatBottom) top = rc_.bottom - h;
  child->SetPos(RECT{left, top, left + w, top + h});
}

void CContainerUI::Paint(Gdiplus::Graphics& graphics) {
  PaintBackground(graphics);
  // Children are drawn inside a clip of the rounded rectangle. The state is restored before the
  // border, so the border is drawn unclipped and over the children.
  Gdiplus::GraphicsState state = graphics.Save();
  const SIZE round = {Scale(border_round_.cx), Scale(border_round_.cy)};
  Gdiplus::GraphicsPath clip;
  AddRoundRect(&clip, rc_, round);
  graphics.SetClip(&clip, Gdiplus::CombineModeIntersect);
  for (auto& child : children_) {
    if (!child->IsVisible()) continue;
    RECT overlap;
    // Children that do not overlap the container at all are not painted.
    if (!IntersectRect(&overlap, &child->GetPos(), &rc_)) continue;
    child->Paint(graphics);
  }
  graphics.Restore(state);
  PaintBorder(graphics);
}

CControlUI* CContainerUI::FindControlAt(POINT point) {
  if (!visible_ || !PtInRect(&rc_, point)) return nullptr;
  // Children are searched from last to first, the reverse of paint order, so the one drawn on top
  // wins. When no child is hit, the container itself is returned.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (CControlUI* found = (*it)->FindControlAt(point)) return found;
  }
  return this;
}

CControlUI* CContainerUI::FindControlByName(const std::wstring& name) {
  // The search is depth-first: the container itself, then each child's subtree in order. The first
  // match is returned.
  if (name_ == name) return this;
  for (auto& child : children_) {
    if (CControlUI* found = child->FindControlByName(name)) return found;
  }
  return nullptr;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (auto& child : children_) child->SetManager(manager, this);
}

void CContainerUI::Add(std::unique_ptr<CControlUI> child) {
  // The manager is set before the move so the child and its whole subtree point at this
  // container's manager.
  child->SetManager(manager_, this);
  children_.push_back(std::move(child));
  Invalidate();
}

void CVerticalLayoutUI::LayoutChildren(const RECT& inner) {
  const std::vector<CControlUI*> flow = VisibleFlowChildren();
  if (flow.empty()) return;
  const int width = inner.right - inner.left;
  const int gap = Scale(child_padding_);
  // Gaps sit only between children, so n children need n - 1 gaps.
  long fixed = gap * static_cast<long>(flow.size() - 1);
  int automatic = 0;
  for (CControlUI* child : flow) {
    const RECT pad = child->ScalePadding();
    fixed += pad.top + pad.bottom;
    if (child->GetFixedHeight() > 0) fixed += child->ScaleSize(child->GetFixedHeight());
    else ++automatic;
  }
  // Example: 300 high, gap 10, three children without padding, one fixed at 50: fixed = 20 + 50 =
  // 70, so each of the other two gets (300 - 70) / 2 = 115. The share is clamped at 0 when the
  // fixed parts alone overflow.
  const int share = automatic ? static_cast<int>(std::max(0L, (inner.bottom - inner.top - fixed) / automatic)) : 0;
  int y = inner.top;
  for (CControlUI* child : flow) {
    const RECT pad = child->ScalePadding();
    y += pad.top;
    int h = child->GetFixedHeight() > 0 ? child->ScaleSize(child->GetFixedHeight()) : share;
    // The minimum height is applied after the share, so children can reach past inner.bottom.
    h = std::max(h, child->ScaleSize(child->GetMinHeight()));
    // A fixed width never reaches past the room the padding leaves: content measured for
    // that room is drawn in it, not cut at the parent's edge.
    const int room = std::max(0, width - static_cast<int>(pad.left + pad.right));
    int w = child->GetFixedWidth() > 0 ? std::min(child->ScaleSize(child->GetFixedWidth()), room) : room;
    int x = inner.left + pad.left;
    // Centring applies only to fixed-width children, and it ignores their left and right padding.
    if (center_children_ && child->GetFixedWidth() > 0) x = inner.left + (width - w) / 2;
    child->SetPos(RECT{x, y, x + w, y + h});
    y += h + pad.bottom + gap;
  }
}

void CHorizontalLayoutUI::LayoutChildren(const RECT& inner) {
  const std::vector<CControlUI*> flow = VisibleFlowChildren();
  if (flow.empty()) return;
  const int height = inner.bottom - inner.top;
  const int gap = Scale(child_padding_);
  long fixed = gap * static_cast<long>(flow.size() - 1);
  int automatic = 0;
  for (CControlUI* child : flow) {
    const RECT pad = child->ScalePadding();
    fixed += pad.left + pad.right;
    if (child->GetFixedWidth() > 0) fixed += child->ScaleSize(child->GetFixedWidth());
    else ++automatic;
  }
  const int share = automatic ? static_cast<int>(std::max(0L, (inner.right - inner.left - fixed) / automatic)) : 0;
  int x = inner.left;
  // The row is centred only when every child has a fixed width, since shared children already fill
  // it. Example: 400 wide, two 100-wide children, gap 20: fixed 220, so the row starts (400 - 220)
  // / 2 = 90 in.
  if (center_children_ && automatic == 0) x += static_cast<int>(std::max(0L, (inner.right - inner.left - fixed) / 2));
  for (CControlUI* child : flow) {
    const RECT pad = child->ScalePadding();
    x += pad.left;
    const int w = child->GetFixedWidth() > 0 ? child->ScaleSize(child->GetFixedWidth()) : share;
    const int room = std::max(0, height - static_cast<int>(pad.top + pad.bottom));
    // Height is clamped to the room the padding leaves, as the vertical layout clamps width; width
    // is not clamped here.
    const int h = child->GetFixedHeight() > 0 ? std::min(child->ScaleSize(child->GetFixedHeight()), room) : room;
    const int y = inner.top + pad.top;
    child->SetPos(RECT{x, y, x + w, y + h});
    x += w + pad.right + gap;
  }
}

}  // namespace uikit
