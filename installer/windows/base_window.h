#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "installer/windows/window_arithmetic.h"
#include "uikit/skin_window.h"

// Base of the installer's skinned windows: the layout file by base name and UI
// language, one-shot timers and calls run on the UI thread, DPI changes that keep the
// skins' 78-pixel shadow frame unscaled, the caption buttons, Esc and dragging by any
// empty layout area. Always created on the heap; it deletes itself when its window is
// gone.
class CBaseWindow : public uikit::CSkinWindow {
 public:
  // The skins' transparent frame: 39 + 39 across, 27 + 51 down, never scaled.
  static constexpr int kFrame = WindowArithmetic::kFrame;

  CBaseWindow(const std::wstring& skin_base_name, bool append_language);
  ~CBaseWindow() override = default;

  // A visible popup centred on the screen; the layout's size replaces 640 x 480. False
  // when no window was made, and then the object may be gone with it.
  bool CreateAndCenter();
  void SetTimeout(int delay_ms, std::function<void()> callable);
  // Any thread: posts the callable to the UI thread; the result of PostMessageW.
  BOOL RunInUIThread(std::function<void()> callable);
  bool IsInUIThread() const;
  void DestroyLater();
  // Sizes the window so that its content (layout units, scaled) plus the frame fits.
  void ResizeClient(int width, int height);
  virtual void Close();

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiBaseWindow"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND) override { delete this; }
  void InitWindow() override;
  std::wstring GetSkinFile() override { return skin_file_; }
  LRESULT OnClose(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnDestroy(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnNcHitTest(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnSize(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  void Notify(uikit::TNotifyUI& msg) override;

  // The kit's query for a control's text by id and type; the layouts carry their own
  // texts, so the answer is empty.
  virtual std::wstring QueryControlText(const std::wstring& id, const std::wstring& type);
  virtual LRESULT OnKeyUp(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnTimer(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnDPIChanged(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual LRESULT OnSetDPI(WPARAM wparam, LPARAM lparam);
  virtual LRESULT OnWindowPosChanging(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled);
  virtual void InitControls();
  virtual void OnWindowInit() {}
  virtual void OnDestroyLater();
  virtual void OnRunInUIThread(WPARAM callable);

  uikit::CControlUI* close_button_ = nullptr;
  uikit::CControlUI* max_button_ = nullptr;
  uikit::CControlUI* restore_button_ = nullptr;
  uikit::CControlUI* min_button_ = nullptr;
  std::wstring skin_file_;
  UINT destroy_later_message_ = 0;
  UINT run_in_ui_thread_message_ = 0;
  DWORD ui_thread_id_ = 0;
  std::map<UINT_PTR, std::function<void()>> timers_;
  uint64_t last_timer_id_ = 0x3000;
};
