// Online installations of the stand-in application from the loopback version service
// and package server, inside the test process: registry in scratch keys, application
// data in a scratch folder, a product name of the test's own.
#include "installer/engine/install_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/file_utils.h"
#include "framework/find_files.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/registry_utils.h"
#include "installer/engine/install_window.h"
#include "installer/engine/test_install_env.h"
#include "installer/engine/url_base.h"
#include "tests/servers/test_server.h"

namespace {

struct Report {
  int value;
  std::wstring message;
};

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);

std::string ReadText(const std::wstring& path) {
  std::string text;
  CTestServer::ReadAll(path, &text);
  return text;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() : server_(env_.scratch().Join(L"server")) {}

  void SetUp() override {
    ASSERT_TRUE(env_.ok());
    SetLogEncodeDisabled(true);
    env_.app().InitLog(env_.scratch().Join(L"log"), L"installer", false);
    ASSERT_TRUE(server_.Start(L"version,package"));
    CUrlBase::SetPortForTesting(static_cast<INTERNET_PORT>(server_.port()));
    ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"package_root"),
                                       CTestServer::UnixPath(kPackages), false),
              1);
    ScopedJson index(cJSON_Parse(ReadText(Utils::JoinPath(kPackages, L"packages.json")).c_str()));
    ASSERT_TRUE(index);
    for (const char* name : {"1.0.0.7z", "1.0.0.zip", "2.0.0.7z", "2.0.0.zip", "broken.7z", "broken.zip"}) {
      md5_[name] = GetJsonString(index.get(), name, "");
    }
    options_.targetDir = env_.scratch().Join(L"Programs\\Mivo");
  }

  void TearDown() override {
    CUrlBase::SetPortForTesting(0);
    InstallUtils::SetKillProcessesForTesting(nullptr, 0);
    OpenLogFile(L"", L"");
  }

  // The version service answers with this package of the stand-in application.
  void ServeVersion(const std::string& version, const std::string& package, std::string md5 = "") {
    if (md5.empty()) md5 = md5_[package];
    ServeAnswer(R"({"code": 0, "msg": "ok", "data": {"version": ")" + version +
                R"(", "package_url": "https://localhost/packages/)" + package +
                R"(", "package_md5": ")" + md5 + R"(", "channel_id": "7"}})");
  }
  void ServeAnswer(const std::string& json) {
    ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"version.json"), json, false), 1);
  }

  int Install() {
    reports_.clear();
    return InstallUtils::Install(options_, [this](int value, const std::wstring& message) {
      reports_.push_back({value, message});
    });
  }

  std::wstring Dir() const { return options_.targetDir; }
  std::wstring InDir(const std::wstring& name) const { return Utils::JoinPath(Dir(), name); }
  std::string Log() {
    return ReadText(env_.scratch().Join(L"log\\" + env_.info().name_en + L"-installer.log"));
  }
  std::vector<int> Values() const {
    std::vector<int> values;
    for (const Report& report : reports_) values.push_back(report.value);
    return values;
  }
  std::vector<std::string> ErrorEvents() {
    std::vector<std::string> errors;
    for (const std::string& event : env_.events().events()) {
      if (event.compare(0, 6, "error:") == 0) errors.push_back(event);
    }
    return errors;
  }
  std::wstring Reg(HKEY root, const std::wstring& key, const wchar_t* name) {
    return Utils::GetRegistryString(root, key, name, L"<missing>");
  }

  CTestInstallEnv env_;
  CTestServer server_;
  InstallOptions options_;
  std::map<std::string, std::string> md5_;
  std::vector<Report> reports_;
};

TEST_F(InstallTest, OnlineInstallOfTheStandInApplication) {
  ServeVersion("2.0.0", "2.0.0.7z");
  ASSERT_EQ(0, Install()) << Log();

  // Files of the installation.
  EXPECT_TRUE(PathFileExistsW(InDir(L"Mivo.exe").c_str()));
  EXPECT_TRUE(PathFileExistsW(InDir(L"uninstall.exe").c_str()));
  EXPECT_EQ("app", ReadText(InDir(L"Mivo.ini")));
  EXPECT_TRUE(PathFileExistsW(InDir(L"app\\Mivo.exe").c_str()));
  EXPECT_EQ("Mivo 2.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
  EXPECT_EQ(Utils::GetFileMd5(InDir(L"app\\icon.ico")), Utils::GetFileMd5(InDir(L"icon.ico")));
  const std::string file_list = ReadText(InDir(L"app\\filelist.ini"));
  EXPECT_NE(std::string::npos, file_list.find("Mivo.exe\n")) << file_list;
  EXPECT_NE(std::string::npos, file_list.find("resources\\app.txt\n")) << file_list;
  EXPECT_FALSE(PathFileExistsW(InDir(L"app.todelete").c_str()));
  const std::wstring data_dir = Utils::GetLocalAppDataPath(env_.info().data_dir);
  EXPECT_EQ(Utils::WideToUtf8(Utils::GetModuleName(false)),
            ReadText(Utils::JoinPath(data_dir, L"installer_name")));
  // The test program carries no PE tag: the channel file is emptied, and nothing of this
  // road writes update-report lines.
  EXPECT_EQ("", ReadText(Utils::JoinPath(data_dir, L"channel_name")));
  EXPECT_FALSE(PathFileExistsW(Utils::JoinPath(data_dir, L"update\\update_report.json").c_str()));
  // The package was saved under the version's name in the product's temporary folder.
  EXPECT_EQ(md5_["2.0.0.7z"],
            Utils::GetFileMd5(Utils::GetTempDirPath(env_.info().name_en + L"\\2.0.0.zip")));

  // Registry records of a per-user installation.
  const std::wstring product_key = L"Software\\" + env_.info().product_key;
  EXPECT_EQ(env_.info().name_en, Reg(HKEY_CURRENT_USER, product_key, L"LocaleName"));
  EXPECT_EQ(Dir(), Reg(HKEY_CURRENT_USER, product_key, L"InstallDir"));
  EXPECT_EQ(L"Mivo.exe", Reg(HKEY_CURRENT_USER, product_key, L"ExeFileName"));
  EXPECT_EQ(L"1.33.7", Reg(HKEY_CURRENT_USER, product_key, L"Version"));
  EXPECT_EQ(data_dir, Reg(HKEY_CURRENT_USER, product_key, L"DataDir"));
  const std::wstring uninstall_key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + env_.info().uninstall_key;
  EXPECT_EQ(env_.info().name_en, Reg(HKEY_CURRENT_USER, uninstall_key, L"DisplayName"));
  EXPECT_EQ(L"\"" + InDir(L"uninstall.exe") + L"\"",
            Reg(HKEY_CURRENT_USER, uninstall_key, L"UninstallString"));
  EXPECT_EQ(L"\"" + InDir(L"icon.ico") + L"\"", Reg(HKEY_CURRENT_USER, uninstall_key, L"DisplayIcon"));
  EXPECT_EQ(L"1.33.7", Reg(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"));
  EXPECT_EQ(L"Nordvale", Reg(HKEY_CURRENT_USER, uninstall_key, L"Publisher"));
  EXPECT_EQ(7u, Utils::GetRegistryDword(HKEY_CURRENT_USER, uninstall_key, L"EstimatedSize", 7));
  EXPECT_EQ(L"<missing>", Reg(HKEY_LOCAL_MACHINE, product_key, L"InstallDir"));

  // Shortcuts: desktop and one start-menu shortcut, no folder.
  EXPECT_TRUE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(env_.info().name_en, 1).c_str()));
  EXPECT_TRUE(PathFileExistsW(ProjUtils::GetStartMenuShortcutPath(env_.info().name_en, 1).c_str()));
  EXPECT_FALSE(PathFileExistsW(ProjUtils::GetStartMenuDirPath(env_.info().name_en, 1).c_str()));

  // What the callback heard, in order.
  ASSERT_GE(reports_.size(), 12u);
  const std::vector<int> values = Values();
  EXPECT_EQ((std::vector<int>{2, 8, 10, 15}), std::vector<int>(values.begin(), values.begin() + 4));
  size_t i = 4;
  for (; i < values.size() && values[i] < 61; ++i) {
    EXPECT_GE(values[i], 16);
    EXPECT_GE(values[i], values[i - 1]);
  }
  ASSERT_LT(i, values.size());
  EXPECT_EQ(61, values[i]);
  for (++i; i < values.size() && values[i] <= 90; ++i) EXPECT_GE(values[i], values[i - 1]);
  EXPECT_EQ((std::vector<int>{94, 96, 97, 97, 98, 100}),
            std::vector<int>(values.begin() + i, values.end()));
  EXPECT_EQ(InDir(L"Mivo.exe"), reports_.back().message);
  for (const Report& report : reports_) EXPECT_GE(report.value, 0);

  // Events: every stage in the road's order and the package's version.
  const std::vector<std::string> expected = {
      "install_stage:kill_process",      "install_stage:fetch_version",
      "package_version:2.0.0",           "install_stage:download_package",
      "install_stage:check_package_md5", "install_stage:backup_old_dir",
      "install_stage:unzip_package",     "install_stage:release_uninstaller",
      "install_stage:release_launcher",  "install_stage:update_ini",
      "install_stage:create_shortcut",   "install_stage:update_registry",
      "install_stage:install_success"};
  EXPECT_EQ(expected, env_.events().events());

  // One version request without a channel and without the test-environment headers.
  const auto requests = server_.Requests("/brenvik/");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("platform=win", requests[0].query);
  EXPECT_EQ(std::string::npos, requests[0].headers_json.find("x-use-ppe"));
  EXPECT_NE(std::string::npos, requests[0].headers_json.find("RhuneCP/1.0 (Windows NT)"));
  EXPECT_NE(std::string::npos, Log().find("InstallUtils::Install success"));
}

}  // namespace
