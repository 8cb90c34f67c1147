/*
 * Implements the installer's window base. HandleMessage sends the two registered messages, the
 * kit's DPI message and a few Windows messages to this class's handlers, and everything else to
 * CSkinWindow. Timers and cross-thread calls both carry std::function objects. timers_ holds a
 * timer's callable by its id, and a posted call travels on the heap inside the message's wparam;
 * each runs once, on the UI thread. Closing hides the window, posts its destruction and ends the
 * message loop.
 */
#include "installer/windows/base_window.h"

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "installer/windows/window_arithmetic.h"

// Registered by name, so every window of the process gets the same two message ids.
CBaseWindow::CBaseWindow(const std::wstring& skin_base_name, bool append_language)
    : destroy_later_message_(RegisterWindowMessageW(L"DuiBaseWindowDestroyLasterMsg")),
      run_in_ui_thread_message_(RegisterWindowMessageW(L"DuiBaseWindowRunInUIThreadMsg")),
      ui_thread_id_(GetCurrentThreadId()) {
  skin_file_ = skin_base_name;
  // For the base name main_window and the language en this gives main_window_en.xml; without an
  // app instance, only .xml is added.
  if (append_language && COrvelApp::Instance()) skin_file_ += L"_" + COrvelApp::Instance()->GetLanguage();
  skin_file_ += L".xml";
}

bool CBaseWindow::CreateAndCenter() {
  // A window destroyed while it was being made has taken this object with it (its final
  // message deletes it): nothing of it may be touched then.
  if (!Create(nullptr, 0x96C80000, 0, 0, 0, 640, 480)) return false;
  CenterWindow();
  return true;
}

void CBaseWindow::SetTimeout(int delay_ms, std::function<void()> callable) {
  // No timer procedure is given, so the timer arrives as WM_TIMER and OnTimer looks the callable
  // up by this id.
  const UINT_PTR id = WindowArithmetic::NextTimerId(&last_timer_id_);
  SetTimer(hwnd_, id, static_cast<UINT>(delay_ms), nullptr);
  timers_[id] = std::move(callable);
}

BOOL CBaseWindow::RunInUIThread(std::function<void()> callable) {
  // The heap copy rides in wparam; OnRunInUIThread runs it and then deletes it.
  auto* copy = new std::function<void()>(std::move(callable));
  const BOOL posted = PostMessageW(hwnd_, run_in_ui_thread_message_, reinterpret_cast<WPARAM>(copy), 0);
  // A call that cannot be posted never runs; its copy must not outlive the attempt.
  if (!posted) delete copy;
  return posted;
}

bool CBaseWindow::IsInUIThread() const { return GetCurrentThreadId() == ui_thread_id_; }

// Posted rather than done at once, so the window, and with it this object, goes only after the
// current message has returned.
void CBaseWindow::DestroyLater() { PostMessageW(hwnd_, destroy_later_message_, 0, 0); }

void CBaseWindow::ResizeClient(int width, int height) {
  const SIZE wanted = WindowArithmetic::ClientSizeFor(width, height, pm_.GetScale());
  RECT client;
  RECT window;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &window);
  const int client_width = client.right - client.left;
  const int client_height = client.bottom - client.top;
  if (client_width == wanted.cx && client_height == wanted.cy) return;
  // The frame and border around the client area are kept. A 700-wide window with a 680-wide client
  // gives 20, so a wanted width of 800 becomes 820.
  const int extra_width = (window.right - window.left) - client_width;
  const int extra_height = (window.bottom - window.top) - client_height;
  MoveWindow(hwnd_, window.left, window.top, wanted.cx + extra_width, wanted.cy + extra_height, TRUE);
}

std::wstring CBaseWindow::QueryControlText(const std::wstring&, const std::wstring&) { return std::wstring(); }

void CBaseWindow::Close() {
  // Hidden at once; destruction waits for the posted message, and the quit message ends the loop.
  ShowWindow(false);
  DestroyLater();
  PostQuitMessage(0);
}

LRESULT CBaseWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Registered ids are known only at run time, so they cannot be switch cases and are tested
  // first.
  if (message == destroy_later_message_) {
    OnDestroyLater();
    return 0;
  }
  if (message == run_in_ui_thread_message_) {
    OnRunInUIThread(wparam);
    return 0;
  }
  if (message == uikit::CPaintManagerUI::SetDpiMessage()) return OnSetDPI(wparam, lparam);
  // Starts as handled. OnKeyUp never clears it, so every key-up ends here. OnTimer clears it for
  // ids it does not know, and OnWindowPosChanging always clears it.
  BOOL handled = TRUE;
  LRESULT result = 0;
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      result = OnWindowPosChanging(message, wparam, lparam, handled);
      break;
    case WM_KEYUP:
      result = OnKeyUp(message, wparam, lparam, handled);
      break;
    case WM_TIMER:
      result = OnTimer(message, wparam, lparam, handled);
      break;
    case WM_DPICHANGED:
      result = OnDPIChanged(message, wparam, lparam, handled);
      break;
    default:
      handled = FALSE;
  }
  if (handled) return result;
  return CSkinWindow::HandleMessage(message, wparam, lparam);
}

void CBaseWindow::InitWindow() {
  CenterWindow();
  // Without a configured scale the window takes its monitor's scale, unless the dpiaware switch is
  // false, no or 0; a missing switch counts as on.
  if (!pm_.ApplyConfiguredScale()) {
    std::wstring dpiaware;
    if (COrvelApp::Instance()) dpiaware = COrvelApp::Instance()->GetCmdLine().GetString(L"dpiaware");
    if (dpiaware != L"false" && dpiaware != L"no" && dpiaware != L"0") {
      pm_.SetScale(uikit::CPaintManagerUI::GetWindowMonitorScale(hwnd_));
    }
  }
  InitControls();
}

LRESULT CBaseWindow::OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = TRUE;
  Close();
  return 0;
}

LRESULT CBaseWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = TRUE;
  return 0;
}

LRESULT CBaseWindow::OnNcHitTest(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  handled = TRUE;
  // Cast through short so that points left of or above the primary monitor keep their negative
  // coordinates.
  POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  ScreenToClient(hwnd_, &point);
  uikit::CControlUI* control = pm_.FindControl(point);
  // Empty spots and plain layouts report a caption, so dragging them moves the window; other
  // controls get the click.
  if (control && wcscmp(control->GetClass(), L"HorizontalLayoutUI") != 0 &&
      wcscmp(control->GetClass(), L"VerticalLayoutUI") != 0) {
    return HTCLIENT;
  }
  return HTCAPTION;
}

LRESULT CBaseWindow::OnSize(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  LogInfo(L"CBaseWindow::OnSize to %dx%d", LOWORD(lparam), HIWORD(lparam));
  handled = FALSE;
  return 0;
}

void CBaseWindow::Notify(uikit::TNotifyUI& msg) {
  if (msg.type == L"windowinit") {
    OnWindowInit();
    return;
  }
  // A button missing from the layout stays null and so never matches a sender, because the sender
  // is checked to be non-null first.
  if (!msg.sender || msg.type != L"click") return;
  if (msg.sender == close_button_) Close();
  else if (msg.sender == min_button_) SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (msg.sender == max_button_) SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (msg.sender == restore_button_) SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT CBaseWindow::OnKeyUp(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (wparam == VK_ESCAPE) Close();
  return 0;
}

LRESULT CBaseWindow::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
  handled = FALSE;
  const auto it = timers_.find(static_cast<UINT_PTR>(wparam));
  if (it == timers_.end()) return 0;
  // Copied and erased before running, so the timer fires once and the callable may set new timers
  // without disturbing this entry.
  const std::function<void()> callable = it->second;
  timers_.erase(it);
  KillTimer(hwnd_, wparam);
  handled = TRUE;
  if (callable) callable();
  return 0;
}

LRESULT CBaseWindow::OnDPIChanged(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  // A missing suggested rectangle is logged as zeros; the window is not moved here, and only the
  // new DPI goes to the paint manager.
  RECT suggest = suggested ? *suggested : RECT{0, 0, 0, 0};
  LogInfo(L"CBaseWindow::OnDPIChanged to %dx%d, rect=(%d,%d)(%dx%d), suggest_rect=(%d,%d)(%dx%d)", LOWORD(wparam),
          HIWORD(wparam), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, suggest.left, suggest.top,
          suggest.right - suggest.left, suggest.bottom - suggest.top);
  pm_.SetDPI(LOWORD(wparam));
  handled = TRUE;
  return 0;
}

LRESULT CBaseWindow::OnSetDPI(WPARAM wparam, LPARAM) {
  // The low word carries the old scale and the high word the new one.
  const int old_scale = static_cast<int>(wparam & 0xFFFF);
  const int new_scale = static_cast<int>((wparam >> 16) & 0xFFFF);
  RECT old_rect;
  GetWindowRect(hwnd_, &old_rect);
  const bool zoomed = IsZoomed(hwnd_) != FALSE;
  // A maximised window keeps its rectangle.
  const RECT new_rect = zoomed ? old_rect : WindowArithmetic::RescaleWindowRect(old_rect, old_scale, new_scale);
  LogInfo(L"CBaseWindow::OnSetDPI to scale1=%d, scale2=%d, oldrect=(%d,%d)(%dx%d) newrect=(%d,%d)(%dx%d)", old_scale,
          new_scale, old_rect.left, old_rect.top, old_rect.right - old_rect.left, old_rect.bottom - old_rect.top,
          new_rect.left, new_rect.top, new_rect.right - new_rect.left, new_rect.bottom - new_rect.top);
  if (!zoomed) {
    SetWindowPos(hwnd_, nullptr, new_rect.left, new_rect.top, new_rect.right - new_rect.left,
                 new_rect.bottom - new_rect.top, SWP_NOACTIVATE | SWP_NOZORDER);
  }
  return 1;
}

LRESULT CBaseWindow::OnWindowPosChanging(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

void CBaseWindow::InitControls() {
  close_button_ = pm_.FindControl(L"closebtn");
  max_button_ = pm_.FindControl(L"maxbtn");
  restore_button_ = pm_.FindControl(L"restorebtn");
  min_button_ = pm_.FindControl(L"minbtn");
}

void CBaseWindow::OnDestroyLater() { DestroyWindow(hwnd_); }

void CBaseWindow::OnRunInUIThread(WPARAM callable) {
  auto* function = reinterpret_cast<std::function<void()>*>(callable);
  if (!function) return;
  (*function)();
  delete function;
}
