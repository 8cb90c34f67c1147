#include "installer/windows/message_box.h"

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "uikit/container.h"
#include "uikit/label.h"

namespace {

constexpr int kContentWidth = 272;   // the box's width less its shadow
constexpr int kMessageWidth = kContentWidth - 32;  // less the message area's padding
constexpr int kMessageMaxHeight = 500;
constexpr uint32_t kPathBorderColor = 0xFFDFE0E3;

std::wstring Text(const char* key) {
  return COrvelApp::Instance() ? COrvelApp::Instance()->GetText(key) : std::wstring();
}

}  // namespace

CMessageBoxV2::CMessageBoxV2(int type, const std::wstring& layout, bool append_language)
    : CBaseWindow(layout.empty() ? L"message_box" : layout, append_language), type_(type) {}

namespace {

// The parent's layout is darkened while a box is up, and its folder border hidden.
void CoverParent(uikit::CPaintManagerUI* parent_manager) {
  if (!parent_manager) return;
  uikit::CControlUI* cover = parent_manager->FindControl(L"cover");
  uikit::CControlUI* panel = parent_manager->FindControl(L"container_panel");
  if (cover) {
    if (panel) cover->SetFixedHeight(parent_manager->Unscale(panel->GetPos().bottom - panel->GetPos().top));
    cover->SetVisible(true);
  }
  if (uikit::CControlUI* border = parent_manager->FindControl(L"path_border")) border->SetBorderColor(0);
}

void UncoverParent(uikit::CPaintManagerUI* parent_manager) {
  if (!parent_manager) return;
  if (uikit::CControlUI* cover = parent_manager->FindControl(L"cover")) cover->SetVisible(false);
  if (uikit::CControlUI* border = parent_manager->FindControl(L"path_border")) {
    border->SetBorderColor(kPathBorderColor);
  }
}

}  // namespace

HWND CMessageBoxV2::_Create(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost) {
  CoverParent(parent_manager);
  HWND hwnd = Create(parent, 0x86000000, topmost ? WS_EX_TOPMOST : 0, 0, 0, 340, 240);
  if (hwnd) {
    CenterWindow();
    SetFocus(hwnd);
  }
  return hwnd;
}

int CMessageBoxV2::ShowModal(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost) {
  int result = kClosed;
  HWND hwnd = _Create(parent_manager, parent, topmost);
  if (hwnd) {
    result_ = &result;
    modal_ = true;
    CSkinWindow::ShowModal();
  }
  UncoverParent(parent_manager);
  // The loop ended without an answer (its quit message, say): the listener still hears.
  if (!ended_) {
    ended_ = true;
    if (listener_) listener_(result);
  }
  LogInfo(L"CMessageBoxV2::ShowModal, type=%d, result=%d", type_, result);
  // The box's object goes with its window.
  if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  else if (!hwnd) delete this;
  return result;
}

bool CMessageBoxV2::ShowModeless(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost,
                                 ResultListener listener) {
  listener_ = std::move(listener);
  modeless_parent_ = parent_manager;
  if (!_Create(parent_manager, parent, topmost)) {
    UncoverParent(parent_manager);
    delete this;
    return false;
  }
  ShowWindow(true);
  return true;
}

void CMessageBoxV2::InitControls() {
  CBaseWindow::InitControls();
  if (!caption_text_.empty()) {
    SetWindowTextW(hwnd_, caption_text_.c_str());
  } else if (COrvelApp::Instance()) {
    SetWindowTextW(hwnd_, COrvelApp::Instance()->GetProductName().c_str());
  }
  if (uikit::CControlUI* title = pm_.FindControl(L"tip_title")) {
    title->SetText(!title_text_.empty() ? title_text_
                                        : Text(type_ == 0 ? "Orvel_Installer_ExistStopsInstallTitle"
                                                          : "Orvel_Installer_InstallError"));
    if (auto* label = dynamic_cast<uikit::CLabelUI*>(title)) _WrapTitle(label);
  }
  auto* message = dynamic_cast<uikit::CLabelUI*>(pm_.FindControl(L"message"));
  if (message) {
    if (!message_.empty()) message->SetText(message_);
    if (uikit::CControlUI* area = pm_.FindControl(L"message_area")) {
      message->SetAutoCalcHeight(true);
      const SIZE estimate = message->EstimateSize(SIZE{pm_.Scale(kMessageWidth), pm_.Scale(kMessageMaxHeight)});
      const int w = pm_.Unscale(estimate.cx);
      int h = pm_.Unscale(estimate.cy);
      // Rounded down, the last line would not fit the label and would not be drawn.
      if (pm_.Scale(h) < estimate.cy) ++h;
      // One line of the message font in the full width leaves the box as the layout
      // made it.
      const int line = pm_.Unscale(pm_.MeasureText(0, L"Ag", 0, false).cy);
      if (w != kMessageWidth || h != line) {
        _Grow(pm_.Scale(w - kMessageWidth), pm_.Scale(h - line));
        area->SetFixedWidth(w + 32);
        area->SetFixedHeight(h);
      }
    }
  }
  uikit::CControlUI* yes = pm_.FindControl(L"yes");
  uikit::CControlUI* no = pm_.FindControl(L"no");
  if (yes && !yes_text_.empty()) yes->SetText(yes_text_);
  if (no && !no_text_.empty()) no->SetText(no_text_);
  if (hidden_button_ == 1 && no) no->SetVisible(false);
  if (hidden_button_ == 2 && yes) yes->SetVisible(false);
}

void CMessageBoxV2::_WrapTitle(uikit::CLabelUI* title) {
  // A title longer than the box is wide (English ones are) takes more lines, and the
  // box grows by them, instead of losing its end.
  title->SetAttribute(L"wordbreak", L"true");
  title->SetAutoCalcHeight(true);
  const int big = pm_.Scale(kMessageMaxHeight);
  const int wrapped = title->EstimateSize(SIZE{pm_.Scale(kContentWidth), big}).cy;
  const int one_line = title->EstimateSize(SIZE{pm_.Scale(kContentWidth * 10), big}).cy;
  title->SetAutoCalcHeight(false);
  if (wrapped <= one_line) return;
  int extra = pm_.Unscale(wrapped - one_line);
  if (pm_.Scale(extra) < wrapped - one_line) ++extra;
  const int height = title->GetFixedHeight() + extra;
  title->SetFixedHeight(height);
  if (title->GetParent()) title->GetParent()->SetFixedHeight(height);
  _Grow(0, pm_.Scale(extra));
}

void CMessageBoxV2::_Grow(int dx, int dy) {
  RECT window;
  GetWindowRect(hwnd_, &window);
  SetWindowPos(hwnd_, nullptr, 0, 0, window.right - window.left + dx, window.bottom - window.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMessageBoxV2::Notify(uikit::TNotifyUI& msg) {
  if (msg.type == L"click" && msg.sender) {
    if (msg.sender->GetName() == L"no") OnNo();
    else if (msg.sender->GetName() == L"yes") OnYes();
  }
  CBaseWindow::Notify(msg);
}

void CMessageBoxV2::End(int result) {
  // A box ends once: a click queued behind the first one is not a second answer.
  if (ended_) return;
  ended_ = true;
  if (result_) *result_ = result;
  ShowWindow(false);
  UncoverParent(modeless_parent_);
  // Posted ahead of the destruction, so the box is still whole when it runs, and from a
  // message of its own, so the listener may take the parent, and the box with it, down.
  if (listener_) {
    ResultListener listener = listener_;
    RunInUIThread([listener, result] { listener(result); });
  }
  DestroyLater();
}

void CMessageBoxV2::OnYes() { End(kYes); }

void CMessageBoxV2::OnNo() { End(kNo); }

void CMessageBoxV2::Close() { End(kClosed); }

void CMessageBoxV2::OnDestroyLater() {
  if (modal_) {
    PostMessageW(hwnd_, EndModalMessage(), 0, 0);
  } else {
    CBaseWindow::OnDestroyLater();
  }
}
