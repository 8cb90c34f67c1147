/*
 * Drives CMessageBoxV2 through real windows and the skin zip: modeless and modal boxes, clicks and
 * Esc, listener calls, and the title wrap that grows the box. The fixture loads the skin into the
 * process-wide resource source. It also builds a small parent layout with the cover,
 * container_panel and path_border controls that a box covers and restores, so Covered and
 * BorderColor show what the box did to its parent. The tests create each box with new and never
 * delete it; they pump this thread's messages until its window is gone.
 */
#include "installer/windows/message_box.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/testing/test_app_env.h"
#include "framework/text/text_conversion.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"
#include "uikit/resource_source.h"

namespace {

// Pumps this thread's messages until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  // done() is checked before each round; every queued message is dispatched, then the thread waits
  // at most 20 ms for new input, so waiting costs no busy loop. False means the time ran out
  // first.
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

std::wstring WindowText(HWND hwnd) {
  wchar_t text[128] = {};
  GetWindowTextW(hwnd, text, 128);
  // GetWindowTextW cuts text longer than 127 characters, which is enough for the captions compared
  // here.
  return text;
}

// A click as the mouse makes it, in the middle of the named control.
void Click(CMessageBoxV2* box, const wchar_t* name) {
  uikit::CControlUI* control = box->GetPaintManager().FindControl(name);
  ASSERT_NE(nullptr, control) << name;
  // Before the first layout the control's rectangle is empty, and its middle would miss it.
  ASSERT_TRUE(PumpUntil([&] { return control->GetPos().right > control->GetPos().left; })) << "laid out";
  const RECT& pos = control->GetPos();
  // The point is in the box's client pixels, as mouse messages carry it; the down and up pair is
  // posted, so it takes effect only once the caller pumps.
  const LPARAM point = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
  PostMessageW(box->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(box->GetHWND(), WM_LBUTTONUP, 0, point);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.MutableProductInfo().name_en = L"Mivo";
    std::string zip;
    FILE* file = fopen(ORVEL_SKIN_ZIP, "rb");
    ASSERT_NE(nullptr, file) << ORVEL_SKIN_ZIP;
    char buffer[65536];
    // Reads the whole file in 64 KiB pieces.
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), file)) > 0;) zip.append(buffer, read);
    fclose(file);
    ASSERT_TRUE(uikit::CResourceSource::Instance().OpenZip(std::move(zip)));
    // The parts of the install window that a box covers while it is up.
    parent_.AttachRoot(uikit::BuildLayout(
        "<Window size=\"100,100\"><VerticalLayout><Control name=\"cover\" visible=\"false\" />"
        "<VerticalLayout name=\"container_panel\" /><Control name=\"path_border\" bordercolor=\"#FF123456\" />"
        "</VerticalLayout></Window>",
        &parent_));
    // Covered and BorderColor use FindControl's result without a check, so the layout must hold
    // these controls.
    ASSERT_NE(nullptr, parent_.FindControl(L"cover"));
  }
  bool Covered() { return parent_.FindControl(L"cover")->IsVisible(); }
  uint32_t BorderColor() { return parent_.FindControl(L"path_border")->GetBorderColor(); }

  CTestOrvelApp app_;
  uikit::CPaintManagerUI parent_;
};

TEST_F(MessageBoxTest, ModelessBoxTellsItsListenerAndGoes) {
  auto* box = new CMessageBoxV2(1, L"message_box_en", false);
  box->SetTitleText(L"Custom title");
  box->SetCaptionText(L"Custom caption");
  box->SetYesText(L"Go");
  int calls = 0;
  int heard = -1;
  // The listener counts its calls, so the test can show that it runs just once.
  ASSERT_TRUE(box->ShowModeless(&parent_, nullptr, false, [&](int result) {
    ++calls;
    heard = result;
  }));
  const HWND hwnd = box->GetHWND();
  EXPECT_TRUE(IsWindowVisible(hwnd)) << "shown without a loop of its own";
  EXPECT_EQ(L"Custom caption", WindowText(hwnd));
  EXPECT_EQ(L"Custom title", box->GetPaintManager().FindControl(L"tip_title")->GetText());
  EXPECT_EQ(L"Go", box->GetPaintManager().FindControl(L"yes")->GetText());
  EXPECT_TRUE(Covered());
  // A covered parent has its path_border color set to 0.
  EXPECT_EQ(0u, BorderColor());

  Click(box, L"yes");
  // The listener is posted to the UI thread, so it runs only while this thread pumps.
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(CMessageBoxV2::kYes, heard);
  EXPECT_FALSE(Covered());
  EXPECT_EQ(0xFFDFE0E3u, BorderColor());
  // The box destroys itself (and its object with the window).
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  // After the window is gone the listener has still run only once.
  EXPECT_EQ(1, calls);
}

TEST_F(MessageBoxTest, ModelessBoxClosedByEscAnswersTwo) {
  auto* box = new CMessageBoxV2(1, L"message_box_en", false);
  int heard = -1;
  // With a null parent manager nothing in the parent is covered or restored.
  ASSERT_TRUE(box->ShowModeless(nullptr, nullptr, false, [&](int result) { heard = result; }));
  const HWND hwnd = box->GetHWND();
  // Without the setters: the product name and the type's title.
  EXPECT_EQ(L"Mivo", WindowText(hwnd));
  EXPECT_EQ(L"Orvel_Installer_InstallError", box->GetPaintManager().FindControl(L"tip_title")->GetText());
  // Esc goes as a key-up, and the box answers it with kClosed.
  PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, 0);
  ASSERT_TRUE(PumpUntil([&] { return heard != -1; }));
  EXPECT_EQ(CMessageBoxV2::kClosed, heard);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_TRUE(BorderColor() == 0xFF123456u) << "a box without its parent's manager leaves it alone";
}

TEST_F(MessageBoxTest, ModalBoxTellsItsListenerToo) {
  auto* box = new CMessageBoxV2(0, L"message_box_en", false);
  int heard = -1;
  box->SetResultListener([&](int result) { heard = result; });
  // The modal loop runs on this thread: the click comes from another one, once the box
  // is up.
  bool found = false;
  const DWORD loop_thread = GetCurrentThreadId();
  std::thread clicker([&found, loop_thread] {
    HWND hwnd = nullptr;
    // Up to 500 polls of 20 ms, about ten seconds, for a visible window of the box's class.
    for (int i = 0; i < 500 && !(hwnd && IsWindowVisible(hwnd)); ++i) {
      Sleep(20);
      hwnd = FindWindowW(L"DuiMessageBox", nullptr);
    }
    // found is written on the clicker thread and read only after join.
    found = hwnd != nullptr;
    // Without a box the loop is ended anyway, so that the test fails instead of hanging.
    if (found) PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, 0);
    else PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
  });
  // ShowModal returns only when its loop ends, and the box is gone by then, so box is not touched
  // again.
  const int result = box->ShowModal(nullptr, nullptr, false);
  clicker.join();
  EXPECT_TRUE(found);
  // The loop passes its quit message on: take it, or the next loop would end at once.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  EXPECT_EQ(CMessageBoxV2::kClosed, result);
  EXPECT_EQ(CMessageBoxV2::kClosed, heard);
}

TEST_F(MessageBoxTest, TitleTooLongForOneLineWrapsAndTheBoxGrows) {
  struct Case {
    const wchar_t* title;
    bool wraps;
  } cases[] = {
      {L"Installation Error", false},
      {L"Are you sure cancel the installation?", true},
  };
  // Set by the case that does not wrap, which therefore has to come first.
  int layout_height = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "title " << Utils::WideToUtf8(c.title));
    auto* box = new CMessageBoxV2(0, L"message_box_en", false);
    box->SetTitleText(c.title);
    ASSERT_TRUE(box->ShowModeless(nullptr, nullptr, false, [](int) {}));
    const HWND hwnd = box->GetHWND();
    auto* title = dynamic_cast<uikit::CLabelUI*>(box->GetPaintManager().FindControl(L"tip_title"));
    ASSERT_NE(nullptr, title);
    ASSERT_TRUE(PumpUntil([&] { return title->GetPos().right > title->GetPos().left; })) << "laid out";
    const RECT pos = title->GetPos();
    RECT window = {};
    GetWindowRect(hwnd, &window);
    if (!c.wraps) layout_height = window.bottom - window.top;
    // The whole title, wrapped in the label's width, fits the label's height.
    title->SetAutoCalcHeight(true);
    // A 100000-pixel width gives the title's height on one line.
    const SIZE needed = title->EstimateSize(SIZE{pos.right - pos.left, 10000});
    const SIZE one_line = title->EstimateSize(SIZE{100000, 10000});
    title->SetAutoCalcHeight(false);
    EXPECT_LE(needed.cy, pos.bottom - pos.top);
    EXPECT_EQ(c.wraps, needed.cy > one_line.cy) << "the case's title is as long as it means to be";
    EXPECT_EQ(c.wraps, window.bottom - window.top > layout_height) << "the box grows only for a longer title";
    // Esc ends each box, so the next case starts without it.
    PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  }
}

}  // namespace
