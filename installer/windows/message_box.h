#pragma once

#include <functional>
#include <string>

#include "installer/windows/base_window.h"

namespace uikit {
class CLabelUI;
}

// The installer's skinned modal message box: a title, a message that may wrap, and up
// to two buttons. Results: 0 "yes", 1 "no", 2 closed any other way.
class CMessageBoxV2 : public CBaseWindow {
 public:
  enum Result { kYes = 0, kNo = 1, kClosed = 2 };
  // Called on the UI thread with the result once a button or closing ends the box.
  using ResultListener = std::function<void(int result)>;

  // type 0: exit prompt; any other value: error box. An empty layout name means
  // "message_box".
  CMessageBoxV2(int type, const std::wstring& layout, bool append_language);

  void SetMessage(const std::wstring& text) { message_ = text; }
  void SetYesText(const std::wstring& text) { yes_text_ = text; }
  void SetNoText(const std::wstring& text) { no_text_ = text; }
  // The label "tip_title", in place of the type's title.
  void SetTitleText(const std::wstring& text) { title_text_ = text; }
  // The window's own text, in place of the product name.
  void SetCaptionText(const std::wstring& text) { caption_text_ = text; }
  void SetResultListener(ResultListener listener) { listener_ = std::move(listener); }
  // 0 both buttons, 1 "no" hidden, 2 "yes" hidden.
  void SetHiddenButton(int button) { hidden_button_ = button; }
  // Creates the box over `parent`, covers the parent's layout while it is up (when its
  // paint manager is given) and runs until a button or closing ends it. The box is
  // gone when this returns.
  int ShowModal(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost);
  // Creates and shows the box and returns at once; the parent stays usable but covered
  // as by ShowModal. When the box ends, the parent is uncovered, listener (replacing any
  // set before) gets the result and the box destroys itself. False, and the box is gone
  // without calling the listener, when its window cannot be made.
  bool ShowModeless(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost, ResultListener listener);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiMessageBox"; }
  void InitControls() override;
  void Close() override;
  void OnDestroyLater() override;
  void Notify(uikit::TNotifyUI& msg) override;
  virtual void OnYes();
  virtual void OnNo();

 private:
  HWND _Create(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost);
  void End(int result);
  void _WrapTitle(uikit::CLabelUI* title);
  // Grows the window by dx, dy pixels.
  void _Grow(int dx, int dy);

  std::wstring message_;
  std::wstring yes_text_;
  std::wstring no_text_;
  int* result_ = nullptr;
  bool modal_ = false;
  int hidden_button_ = 0;
  int type_ = 0;
  std::wstring title_text_;
  std::wstring caption_text_;
  ResultListener listener_;
  // The modeless box uncovers its parent itself.
  uikit::CPaintManagerUI* modeless_parent_ = nullptr;
  bool ended_ = false;
};
