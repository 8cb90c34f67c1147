#pragma once

#include <windows.h>

#include <string>

#include "uikit/paint_manager.h"

namespace uikit {

// A top-level window whose content is a layout file from the resource source: the
// window procedure, creation (layout loaded, controls built, after-layout hook), the
// default handling of closing, sizing and hit tests, centring and a modal loop.
class CSkinWindow : public INotifyUI {
 public:
  CSkinWindow() = default;
  virtual ~CSkinWindow() = default;
  CSkinWindow(const CSkinWindow&) = delete;
  CSkinWindow& operator=(const CSkinWindow&) = delete;

  HWND GetHWND() const { return hwnd_; }
  CPaintManagerUI& GetPaintManager() { return pm_; }
  // Registers the class (GetWindowClassName) on first use and creates the window; the
  // layout is loaded while it is created. Null when the window cannot be made.
  HWND Create(HWND owner, DWORD style, DWORD ex_style, int x, int y, int cx, int cy);
  void ShowWindow(bool show = true, bool focus = true);
  // Centres over the owner, or on the monitor's work area without one.
  void CenterWindow();
  // Shows the window, disables its owner and pumps messages until the window is gone,
  // EndModalMessage() reaches it, or WM_QUIT is read (which is posted again).
  void ShowModal();
  static UINT EndModalMessage();

  void Notify(TNotifyUI&) override {}

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual std::wstring GetSkinFile() = 0;
  // After WM_NCDESTROY: the window handle is gone.
  virtual void OnFinalMessage(HWND) {}
  // After the layout has been turned into controls.
  virtual void InitWindow() {}
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  virtual LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }
  virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }
  virtual LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }
  virtual LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }

  HWND hwnd_ = nullptr;
  CPaintManagerUI pm_;

 private:
  LRESULT OnCreate();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

}  // namespace uikit
