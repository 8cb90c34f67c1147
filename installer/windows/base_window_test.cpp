/*
 * Checks that the text query answers empty for any id and type; a test app is set up first because
 * the constructor asks it for the language.
 */
#include "installer/windows/base_window.h"

#include <gtest/gtest.h>

#include "framework/testing/test_app_env.h"

namespace {

class CQueryWindow : public CBaseWindow {
 public:
  CQueryWindow() : CBaseWindow(L"main_window", true) {}
  using CBaseWindow::QueryControlText;
};

TEST(BaseWindow, TextQueryAnswersEmpty) {
  CTestOrvelApp app;
  CQueryWindow window;
  EXPECT_EQ(L"", window.QueryControlText(L"start_install", L"Button"));
  EXPECT_EQ(L"", window.QueryControlText(L"", L""));
}

}  // namespace
