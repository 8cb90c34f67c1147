/*
 * Runs a layout-driven top-level window. Create registers the class and passes this object to
 * CreateWindowExW. WindowProc binds the object to the handle on WM_NCCREATE, and WM_CREATE loads
 * the skin file, builds the controls, sets layering and the initial size, then calls InitWindow.
 * Later messages go to the overridable handlers, then the paint manager, then default processing.
 * ShowModal runs its own loop while the owner is disabled.
 */
#include "uikit/skin_window.h"

#include "framework/app/orvel_app.h"
#include "framework/log/log.h"
#include "uikit/layout_builder.h"
#include "uikit/resource_source.h"

namespace uikit {

UINT CSkinWindow::EndModalMessage() {
  // Registered on first use and cached, so every window in the process shares the same id.
  static const UINT message = RegisterWindowMessageW(L"UikitEndModalMsg");
  return message;
}

HWND CSkinWindow::Create(HWND owner, DWORD style, DWORD ex_style, int x, int y, int cx, int cy) {
  const HINSTANCE instance = CPaintManagerUI::GetInstance();
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // Only the first window of a class registers it; later windows find the class and skip
  // registration.
  if (!GetClassInfoExW(instance, GetWindowClassName(), &wc)) {
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = GetWindowClassName();
    if (!RegisterClassExW(&wc)) {
      LogError(L"CSkinWindow::Create, RegisterClassExW failed, error=%d", GetLastError());
      return nullptr;
    }
  }
  HWND hwnd = CreateWindowExW(ex_style, GetWindowClassName(), L"", style, x, y, cx, cy, owner, nullptr, instance, this);
  if (!hwnd) LogError(L"CSkinWindow::Create, CreateWindowExW failed, error=%d", GetLastError());
  return hwnd;
}

void CSkinWindow::ShowWindow(bool show, bool focus) {
  if (!hwnd_) return;
  ::ShowWindow(hwnd_, show ? (focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CSkinWindow::CenterWindow() {
  if (!hwnd_) return;
  RECT window;
  GetWindowRect(hwnd_, &window);
  MONITORINFO monitor = {sizeof(monitor)};
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT area = monitor.rcWork;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  // Centred on the area: an area 1920 wide with a window 400 wide gives x = left + 760.
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  const RECT& work = monitor.rcWork;
  // Right and bottom are clamped before left and top, so a window larger than the work area is
  // pinned to its top-left.
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSkinWindow::ShowModal() {
  HWND hwnd = hwnd_;
  if (!hwnd) return;
  HWND owner = GetWindow(hwnd, GW_OWNER);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  if (owner) EnableWindow(owner, FALSE);
  MSG msg = {};
  bool quit = false;
  while (IsWindow(hwnd)) {
    // 0 means WM_QUIT and -1 an error; either one ends the loop and is treated as a quit.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    // The end message is consumed and not dispatched.
    if (msg.hwnd == hwnd && msg.message == EndModalMessage()) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner) {
    EnableWindow(owner, TRUE);
    SetFocus(owner);
  }
  // Posts the quit again, with the code that was read, so the outer loop also ends.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

LRESULT CSkinWindow::OnCreate() {
  const LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
  // Removes the system caption from the window.
  SetWindowLongW(hwnd_, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  pm_.Init(hwnd_);
  const std::wstring skin = GetSkinFile();
  std::string xml;
  std::unique_ptr<CControlUI> root;
  if (CResourceSource::Instance().Read(skin, &xml)) root = BuildLayout(xml, &pm_);
  // A missing or unbuildable layout ends the process rather than leaving a blank window.
  if (!root) {
    LogError(L"CSkinWindow::OnCreate, layout %s cannot be loaded", skin.c_str());
    MessageBoxW(nullptr, (L"The window layout " + skin + L" cannot be loaded.").c_str(), L"uikit",
                MB_OK | MB_ICONERROR);
    // The end of the process as the window road's other ends: the monitoring client is
    // released first.
    COrvelApp::EndProcess(1);
  }
  pm_.AttachRoot(std::move(root));
  if (pm_.IsLayered()) SetWindowLongW(hwnd_, GWL_EXSTYLE, GetWindowLongW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
  const SIZE size = pm_.GetInitSize();
  // A zero or negative initial size leaves the size given to Create.
  if (size.cx > 0 && size.cy > 0) {
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  pm_.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT CSkinWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  BOOL handled = TRUE;
  switch (message) {
    case WM_CREATE:
      result = OnCreate();
      break;
    case WM_CLOSE:
      result = OnClose(message, wparam, lparam, handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(message, wparam, lparam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(message, wparam, lparam, handled);
      break;
    case WM_SIZE:
      result = OnSize(message, wparam, lparam, handled);
      break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      // With no non-client area or painting, the client area covers the whole window.
      return 0;
    case WM_NCACTIVATE:
      // Minimised windows keep default handling. Otherwise nothing is drawn, and returning TRUE on
      // deactivation lets the deactivation proceed.
      return IsIconic(hwnd_) ? DefWindowProcW(hwnd_, message, wparam, lparam) : (wparam == 0 ? TRUE : FALSE);
    default:
      handled = FALSE;
  }
  if (handled) return result;
  if (pm_.MessageHandler(message, wparam, lparam, &result)) return result;
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK CSkinWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  CSkinWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<CSkinWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CSkinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Messages that arrive before WM_NCCREATE, or after the binding is cleared, reach no object.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // Default processing runs first. The object is unbound before OnFinalMessage, and nothing
    // touches self after that call.
    const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->pm_.Init(nullptr);
    self->OnFinalMessage(hwnd);
    return result;
  }
  return self->HandleMessage(message, wparam, lparam);
}

}  // namespace uikit
