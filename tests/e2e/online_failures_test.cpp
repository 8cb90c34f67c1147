// The online installation's failures on the real installer, started on the auto-install
// road (/S <install folder>\<version>) against the loopback services on port 443: the
// box that tells the user, the log line that explains it, and that nothing the run made
// stays (no part of a package, no download folder, no empty install folder, also not one
// that a killed run left). The installer under test gives up on a silent service after
// 10 s.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/directory_utils.h"
#include "framework/files/find_files.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"
#include "tests/servers/test_server.h"

namespace {

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);

std::string LogOf(const std::wstring& log_dir) {
  std::string text;
  Utils::ReadFileToString(Utils::JoinPath(log_dir, L"Mivo-installer.log"), &text);
  return text;
}

TEST(OnlineFailures, EachShowsItsBoxAndLeavesNoPartialPackage) {
  CTestScratchDir scratch;
  CTestServer server(scratch.Join(L"server"), 443);
  ASSERT_TRUE(server.Start(L""));
  std::string index;
  ASSERT_TRUE(Utils::ReadFileToString(Utils::JoinPath(kPackages, L"packages.json"), &index));
  ScopedJson packages(cJSON_Parse(index.c_str()));
  const std::string md5 = GetJsonString(packages.get(), "1.0.0.7z", "");
  ASSERT_EQ(32u, md5.size()) << index;
  ASSERT_GE(Utils::WriteStringToFile(server.Join(L"package_root"), CTestServer::UnixPath(kPackages), false), 1);
  ASSERT_GE(Utils::WriteStringToFile(server.Join(L"version.json"),
                                     R"({"code": 0, "data": {"version": "1.0.0", )"
                                     R"("package_url": "https://localhost/packages/1.0.0.7z", "package_md5": ")" +
                                         md5 + R"("}})",
                                     false),
            1);

  const struct {
    const char* name;
    const char* scenario;
    const char* shown;      // the failure's message, as the window logs it
    const char* explained;  // the line that says why
    e2e::Rights rights = e2e::Rights::kElevated;
  } cases[] = {
      // Takes the request and never answers: without a bound the installer would wait
      // at the version stage for ever.
      {"version service silent", R"({"rules": [{"path": "^/brenvik/", "delay_ms": 120000}]})",
       "CDownloadWindow::Install failed, Fetch version info failed.", "WinHttpReceiveResponse error"},
      // Announces the whole package, sends half and closes.
      {"package cut off", R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})",
       "CDownloadWindow::Install failed, Download package failed.", "body cut off"},
      // Without elevation the package goes to the product's folder in the temporary folder.
      {"package cut off, not elevated", R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})",
       "CDownloadWindow::Install failed, Download package failed.", "body cut off", e2e::Rights::kNotElevated},
  };
  int index_of_case = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server.SetScenario(c.scenario));
    const std::wstring index = std::to_wstring(index_of_case++);
    // A temporary folder of the run's own, which the installer inherits.
    const std::wstring temp = scratch.Join(L"temp" + index);
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    CScopedEnvVar tmp(L"TMP", temp);
    CScopedEnvVar temp_var(L"TEMP", temp);
    const std::wstring log_dir = scratch.Join(L"log" + index);
    // The install folder as a run killed before its download left it: empty but for the
    // in-use mark of the run that made it.
    const std::wstring install_dir = scratch.Join(L"target" + index + L"\\Mivo");
    ASSERT_TRUE(Utils::EnsureDirectory(install_dir, false));
    ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(install_dir, L"in_use.lock"), "", false), 0);
    e2e::CProgram installer;
    ASSERT_TRUE(installer.Start(TestPathFromEnv(L"ORVEL_INSTALLER"),
                                L"/S \"" + install_dir + L"\\1.0.0\" --lang=en --ignore_signature=1 --disallow_encode_log "
                                L"--log_dir=\"" + log_dir + L"\"", std::wstring(), c.rights));
    HWND box = nullptr;
    e2e::WaitUntil(
        [&] {
          const std::vector<HWND> boxes = e2e::VisibleWindowsOf(installer.pid(), L"DuiMessageBox");
          box = boxes.empty() ? nullptr : boxes.front();
          return box != nullptr;
        },
        90000);
    ASSERT_TRUE(box) << LogOf(log_dir);
    const std::string log = LogOf(log_dir);
    EXPECT_NE(std::string::npos, log.find(c.shown)) << log;
    EXPECT_NE(std::string::npos, log.find(c.explained)) << log;
    if (c.rights == e2e::Rights::kNotElevated) {
      EXPECT_NE(std::string::npos, log.find("AdminEnv:0")) << log;
    }
    PostMessageW(box, WM_CLOSE, 0, 0);
    EXPECT_TRUE(installer.Wait(60000)) << LogOf(log_dir);
    std::string left;
    Utils::ForEachFile(Utils::JoinPath(temp, L"*"), [&left](const WIN32_FIND_DATAW& data) {
      left += Utils::WideToUtf8(data.cFileName) + "\n";
      return true;
    });
    EXPECT_EQ("", left);
    EXPECT_FALSE(e2e::PathExists(install_dir));
  }
}

}  // namespace
