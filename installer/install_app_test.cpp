/*
 * Tests two static helpers of the install application against fixed inputs. The first decides,
 * from a switch and a version string, whether the installer skips its signature check. The second
 * reads window overrides from a parsed product configuration.
 */
#include "installer/install_app.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Version marks count only in lower case. A bare switch, no and 00 all skip the check. Exactly 0
// keeps the check, even for a dev version.
TEST(InstallApp, SignatureCheckDecision) {
  const struct {
    const wchar_t* switches;
    const wchar_t* version;
    bool skip;
  } cases[] = {
      {L"", L"1.33.7", false},
      {L"", L"1.2.3-staging", true},
      {L"", L"2.0-dev", true},
      {L"", L"2.0-alpha.1", true},
      {L"", L"3.0-prerelease", true},
      {L"", L"2.0-Dev", false},  // the marks are matched with their case
      {L"--ignore_signature=0", L"2.0-dev", false},
      {L"--ignore_signature=no", L"1.33.7", true},
      {L"--ignore_signature", L"1.33.7", true},
      {L"--ignore_signature=00", L"1.33.7", true},
  };
  for (const auto& c : cases) {
    CCommandLine command_line;
    command_line.Parse(c.switches);
    EXPECT_EQ(c.skip, CInstallApp::SkipsSignatureCheck(command_line, c.version))
        << std::string(c.switches, c.switches + wcslen(c.switches)) << " "
        << std::string(c.version, c.version + wcslen(c.version));
  }
}

// Duplicate keys keep the last value. Dropped are attributes that are not strings or have an empty
// name, controls that are not objects or have an empty name, and controls left with no string
// attribute, as icon_area is.
TEST(InstallApp, WindowOverridesFromTheConfiguration) {
  cJSON* config = cJSON_Parse(R"({
    "installer_ui": {
      "start_install": {"bkcolor": "#FFE02020", "text": "Go", "text": "Go now", "width": 100, "": "x"},
      "option_switch": {"visible": "false"},
      "name_area": "not an object",
      "icon_area": {"width": 130, "visible": false},
      "": {"visible": "false"},
      "option_switch": {"visible": "true"}
    }
  })");
  ASSERT_TRUE(config);
  const CDownloadWindow::UiOverrides overrides = CInstallApp::ReadUiOverrides(config);
  const CDownloadWindow::UiOverrides expected = {
      {L"start_install", {{L"bkcolor", L"#FFE02020"}, {L"text", L"Go now"}}},
      {L"option_switch", {{L"visible", L"true"}}},
  };
  EXPECT_EQ(expected, overrides);
  cJSON_Delete(config);

  EXPECT_TRUE(CInstallApp::ReadUiOverrides(nullptr).empty());
  // An installer_ui that is an array gives no overrides, just like a missing configuration.
  cJSON* no_ui = cJSON_Parse(R"({"installer_ui": ["start_install"]})");
  EXPECT_TRUE(CInstallApp::ReadUiOverrides(no_ui).empty());
  cJSON_Delete(no_ui);
}

}  // namespace
