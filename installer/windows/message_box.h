#pragma once

#include <string>

#include "installer/windows/base_window.h"

// The installer's skinned modal message box: a title, a message that may wrap, and up
// to two buttons. Results: 0 "yes", 1 "no", 2 closed any other way.
class CMessageBoxV2 : public CBaseWindow {
 public:
  enum Result { kYes = 0, kNo = 1, kClosed = 2 };

  // type 0: exit prompt; any other value: error box. An empty layout name means
  // "message_box".
  CMessageBoxV2(int type, const std::wstring& layout, bool append_language);

  void SetMessage(const std::wstring& text) { message_ = text; }
  void SetYesText(const std::wstring& text) { yes_text_ = text; }
  void SetNoText(const std::wstring& text) { no_text_ = text; }
  // 0 both buttons, 1 "no" hidden, 2 "yes" hidden.
  void SetHiddenButton(int button) { hidden_button_ = button; }
  // Creates the box over `parent`, covers the parent's layout while it is up (when its
  // paint manager is given) and runs until a button or closing ends it. The box is
  // gone when this returns.
  int ShowModal(uikit::CPaintManagerUI* parent_manager, HWND parent, bool topmost);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"DuiMessageBox"; }
  void InitControls() override;
  void Close() override;
  void OnDestroyLater() override;
  void Notify(uikit::TNotifyUI& msg) override;
  virtual void OnYes();
  virtual void OnNo();

 private:
  void End(int result);

  std::wstring message_;
  std::wstring yes_text_;
  std::wstring no_text_;
  int* result_ = nullptr;
  bool modal_ = false;
  int hidden_button_ = 0;
  int type_ = 0;
};
