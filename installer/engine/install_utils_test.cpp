// Online installations of the stand-in application from the loopback version service
// and package server, inside the test process: registry in scratch keys, application
// data in a scratch folder, a product name of the test's own.
#include "installer/engine/install_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/update_task.h"
#include "framework/system/folder_security.h"
#include "framework/system/scoped_handle.h"
#include "installer/engine/install_window.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_unix_link.h"
#include "installer/engine/test_install_env.h"
#include "installer/engine/url_base.h"
#include "tests/e2e/e2e_support.h"
#include "tests/servers/test_server.h"

namespace {

struct Report {
  int value;
  std::wstring message;
};

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);

// The end of a kill that overruns its bound: set once the case has seen the timeout, so
// that the kill's thread ends then rather than outliving the test.
HANDLE KillRelease() {
  static CScopedKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return event.get();
}

int OverrunningKill(std::wstring, std::wstring) {
  WaitForSingleObject(KillRelease(), 60000);
  return 0;
}

std::string ReadText(const std::wstring& path) {
  std::string text;
  CTestServer::ReadAll(path, &text);
  return text;
}

class InstallTest : public ::testing::Test {
 public:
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
    for (const char* name : {"1.0.0.7z", "1.0.0.zip", "2.0.0.7z", "2.0.0.zip", "broken.7z", "broken.zip",
                             "refused.7z", "noname.7z", "empty.7z", "nomain.7z", "nomain.zip", "padded.7z"}) {
      md5_[name] = GetJsonString(index.get(), name, "");
    }
    options_.targetDir = env_.scratch().Join(L"Programs\\Mivo");
  }

  void TearDown() override {
    CUrlBase::SetPortForTesting(0);
    CUrlBase::SetResponseTimeoutForTesting(0);
    InstallUtils::SetKillProcessesForTesting(nullptr, 0);
    Utils::SetReplaceHookForTesting(nullptr);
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
  // The product's download folders in the temporary folder, one per line.
  std::string DownloadLeftovers() {
    std::string names;
    Utils::ForEachFile(Utils::GetTempDirPath(env_.info().name_en + L"*"), [&names](const WIN32_FIND_DATAW& data) {
      names += Utils::WideToUtf8(data.cFileName) + "\n";
      return true;
    });
    return names;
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
  // A semantic version with build metadata names the package file too.
  ServeVersion("2.0.0+build.5", "2.0.0.7z");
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
  // Elevated (as every process under Wine is), the package went to a folder of the run's
  // own, which went with it; the product's folder in the user's temporary folder, which
  // the user may have laid out, was not touched.
  EXPECT_EQ("", DownloadLeftovers());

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
      "package_version:2.0.0+build.5",   "install_stage:download_package",
      "install_stage:check_package_md5", "install_stage:backup_old_dir",
      "install_stage:unzip_package",     "install_stage:release_uninstaller",
      "install_stage:release_launcher",  "install_stage:update_ini",
      "install_stage:create_shortcut",   "install_stage:update_registry",
      "install_stage:install_success"};
  EXPECT_EQ(expected, env_.events().events());

  // The version request and the download share one kept-alive connection: one TLS set-up.
  const auto all = server_.Requests("/");
  ASSERT_EQ(3u, all.size());  // version GET, package HEAD, package GET
  for (const CRecordedRequest& request : all) EXPECT_EQ(all[0].connection, request.connection) << request.path;

  // One version request without a channel and without the test-environment headers.
  const auto requests = server_.Requests("/brenvik/");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("platform=win", requests[0].query);
  EXPECT_EQ(std::string::npos, requests[0].headers_json.find("x-use-ppe"));
  EXPECT_NE(std::string::npos, requests[0].headers_json.find("RhuneCP/1.0 (Windows NT)"));
  EXPECT_NE(std::string::npos, Log().find("InstallUtils::Install success"));
}

// Every failing step: its code, the message the user is shown, one error event, the
// log line that explains it, and nothing reported after it.
TEST_F(InstallTest, EachFailingStepReportsOnceAndStops) {
  struct Case {
    const char* name;
    std::function<void(InstallTest*)> arrange;
    int code;
    const wchar_t* message;
    const char* log_line;
  };
  const std::wstring old_app = L"app\\old.txt";
  const Case cases[] = {
      {"kill timeout",
       [](InstallTest*) {
         ResetEvent(KillRelease());
         InstallUtils::SetKillProcessesForTesting(OverrunningKill, 100);
       },
       kErrorKillProcessTimeout, L"Kill process timeout", "kill process timeout"},
      {"answer without md5",
       [](InstallTest* t) {
         t->ServeAnswer(R"({"code": 0, "data": {"version": "2.0.0", "package_url": "https://localhost/packages/2.0.0.7z"}})");
       },
       kErrorFetchVersion, L"Fetch version info failed.", "Get md5 failed."},
      {"version that is a path",
       [](InstallTest* t) { t->ServeVersion("..\\..\\evil", "2.0.0.7z"); },
       kErrorFetchVersion, L"Fetch version info failed.", "New version invalid."},
      {"version that names a device",
       [](InstallTest* t) { t->ServeVersion("nul.2.0", "2.0.0.7z"); },
       kErrorFetchVersion, L"Fetch version info failed.", "New version invalid."},
      {"service error page",
       [](InstallTest* t) { t->ServeAnswer("<html>busy</html>"); },
       kErrorFetchVersion, L"Fetch version info failed.", "Parse json failed"},
      {"package missing",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "missing.7z", "0123"); },
       kErrorDownloadPackage, L"Download package failed.", "Download error, HTTP status 404"},
      {"version service that never answers",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.7z");
         CUrlBase::SetResponseTimeoutForTesting(1500);
         t->server_.SetScenario(R"({"rules": [{"path": "^/brenvik/", "delay_ms": 120000}]})");
       },
       kErrorFetchVersion, L"Fetch version info failed.", "WinHttpReceiveResponse error"},
      {"package cut off",  // the server closes half-way through the length it announced
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.7z");
         t->server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
       },
       kErrorDownloadPackage, L"Download package failed.", "body cut off"},
      {"md5 in upper case",
       [](InstallTest* t) {
         std::string md5 = t->md5_["2.0.0.7z"];
         for (char& c : md5) c = static_cast<char>(toupper(c));
         t->ServeVersion("2.0.0", "2.0.0.7z", md5);
       },
       kErrorCheckPackageMd5, L"Check package md5 failed.", "InstallUtils::Install start"},
      {"broken 7z",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "broken.7z"); },
       kErrorUnzipPackage, L"Unzip package failed.", ", error=11"},  // ERROR_BAD_FORMAT, not 0
      {"broken zip",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "broken.zip"); },
       kErrorUnzipPackage, nullptr, "Unzip failed, zip_path"},
      // Archives that open and unpack but hold no main executable.
      {"7z whose only entry is refused",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "refused.7z"); },
       kErrorUnzipPackage, L"Unzip package failed.", ", error=-2147467259"},  // E_FAIL, not 0
      {"7z entry without a name",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "noname.7z"); },
       kErrorUnzipPackage, L"Unzip package failed.", "Install failed, main exe missing"},
      {"empty 7z",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "empty.7z"); },
       kErrorUnzipPackage, L"Unzip package failed.", "Install failed, main exe missing"},
      {"7z without the main exe",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "nomain.7z"); },
       kErrorUnzipPackage, L"Unzip package failed.", "Install failed, main exe missing"},
      {"zip without the main exe",
       [](InstallTest* t) { t->ServeVersion("2.0.0", "nomain.zip"); },
       kErrorUnzipPackage, L"Unzip package failed.", "Install failed, main exe missing"},
      {"old version directory held",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.7z");
         SetCurrentDirectoryW(t->InDir(L"app").c_str());
       },
       kErrorBackupOldAppDir, L"Backup old dir failed.", "Install failed, remove old version failed"},
      {"uninstaller path taken",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.zip");
         CreateDirectoryW(t->InDir(L"uninstall.exe").c_str(), nullptr);
       },
       kErrorReleaseUninstaller, L"Release uninstaller failed.", "release uninstaller to"},
      {"launcher path taken",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.zip");
         CreateDirectoryW(t->InDir(L"Mivo.exe").c_str(), nullptr);
       },
       kErrorReleaseLauncher, L"Release launcher failed.", "InstallUtils::Install failed, release"},
      {"launcher ini path taken",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.zip");
         CreateDirectoryW(t->InDir(L"Mivo.ini").c_str(), nullptr);
       },
       kErrorUpdateLauncherIni, L"Update ini failed.", "write version to"},
      {"desktop shortcut path taken",
       [](InstallTest* t) {
         t->ServeVersion("2.0.0", "2.0.0.zip");
         CreateDirectoryW(ProjUtils::GetDesktopShortcutPath(t->env_.info().name_en, 1).c_str(), nullptr);
       },
       kErrorCreateShortcut, L"Refresh shortcut failed.", "RefreshShortcuts failed, create desktop icon"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options_.targetDir = env_.scratch().Join(L"case" + std::to_wstring(index++));
    CreateDirectoryW(options_.targetDir.c_str(), nullptr);
    CreateDirectoryW(InDir(L"app").c_str(), nullptr);
    ASSERT_GE(Utils::WriteStringToFile(InDir(old_app), "old", false), 1);
    server_.SetScenario("{}");
    const size_t events_before = ErrorEvents().size();
    c.arrange(this);
    const int result = Install();
    SetEvent(KillRelease());
    SetCurrentDirectoryW(env_.scratch().path().c_str());
    InstallUtils::SetKillProcessesForTesting(nullptr, 0);
    CUrlBase::SetResponseTimeoutForTesting(0);

    EXPECT_EQ(c.code, result);
    int negative = 0;
    for (const Report& report : reports_) negative += report.value < 0 ? 1 : 0;
    EXPECT_EQ(1, negative);
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(c.code, reports_.back().value);
    if (c.message) {
      EXPECT_EQ(c.message, reports_.back().message);
    }
    const std::vector<std::string> errors = ErrorEvents();
    EXPECT_EQ(events_before + 1, errors.size());
    if (!errors.empty()) {
      EXPECT_EQ("error:" + GetErrorName(c.code), errors.back());
    }
    EXPECT_NE(std::string::npos, Log().find(c.log_line));
    // Before package installation nothing is moved; a failed unpack puts the old
    // version back, and nothing records an application that is not there.
    if (c.code <= kErrorUnzipPackage) {
      EXPECT_EQ("old", ReadText(InDir(old_app)));
      EXPECT_FALSE(PathFileExistsW(InDir(L"app.todelete").c_str()));
      EXPECT_FALSE(PathFileExistsW(InDir(L"uninstall.exe").c_str()));
      EXPECT_FALSE(PathFileExistsW(InDir(L"Mivo.ini").c_str()));
      EXPECT_FALSE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(env_.info().name_en, 1).c_str()));
    }
    EXPECT_EQ(L"<missing>", Reg(HKEY_CURRENT_USER, L"Software\\" + env_.info().product_key, L"InstallDir"));
    EXPECT_EQ(L"<missing>", Reg(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(env_.info().uninstall_key),
                                L"UninstallString"));
    // No part of a package, nor the folder it was downloaded into, stays.
    EXPECT_EQ("", DownloadLeftovers());
  }
}

// A program whose new bytes cannot be put in place (the write refused between write and
// rename, as a full disk refuses it): the step fails with its code and its line gives the
// step's error; the installed program is as it was and starts, and no temporary file stays.
TEST_F(InstallTest, AProgramThatCannotBeReplacedStaysWhole) {
  const struct {
    const wchar_t* program;
    int code;
    const char* line;
  } cases[] = {
      {L"uninstall.exe", kErrorReleaseUninstaller, "release uninstaller to "},
      {L"Mivo.exe", kErrorReleaseLauncher, "InstallUtils::Install failed, release "},
  };
  ServeVersion("1.0.0", "1.0.0.zip");
  ASSERT_EQ(0, Install()) << Log();
  const std::string uninstaller = Utils::GetFileMd5(InDir(L"uninstall.exe"));
  const std::string launcher = Utils::GetFileMd5(InDir(L"Mivo.exe"));
  ASSERT_FALSE(uninstaller.empty() || launcher.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.program));
    const std::wstring temporary = std::wstring(c.program) + L".tmp";
    Utils::SetReplaceHookForTesting([&temporary](const std::wstring& path) {
      if (_wcsicmp(Utils::GetFileNamePart(path, true).c_str(), temporary.c_str()) != 0) return true;
      SetLastError(ERROR_DISK_FULL);
      return false;
    });
    ServeVersion("2.0.0", "2.0.0.7z");
    EXPECT_EQ(c.code, Install());
    Utils::SetReplaceHookForTesting(nullptr);
    const std::string log = Log();
    const size_t at = log.rfind(c.line);
    ASSERT_NE(std::string::npos, at) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find("failed, error=112")) << line;
    EXPECT_EQ(uninstaller, Utils::GetFileMd5(InDir(L"uninstall.exe")));
    EXPECT_EQ(launcher, Utils::GetFileMd5(InDir(L"Mivo.exe")));
    EXPECT_FALSE(PathFileExistsW(InDir(temporary).c_str()));
    EXPECT_TRUE(e2e::ProgramLoads(InDir(c.program)));
  }
}

// The same packages as a first installation: no version directory is left behind.
TEST_F(InstallTest, FirstInstallOfAPackageWithoutTheMainExeLeavesNoVersionDirectory) {
  for (const char* package : {"noname.7z", "empty.7z", "nomain.zip"}) {
    SCOPED_TRACE(package);
    options_.targetDir = env_.scratch().Join(L"first-" + Utils::Utf8ToWide(package));
    ServeVersion("2.0.0", package);
    EXPECT_EQ(kErrorUnzipPackage, Install());
    EXPECT_FALSE(PathFileExistsW(InDir(L"app").c_str()));
    EXPECT_FALSE(PathFileExistsW(InDir(L"Mivo.exe").c_str()));
    EXPECT_FALSE(PathFileExistsW(Dir().c_str()));
  }
}

// A folder that was there before any run stays after a failed run, empty or not. The
// install folder that a run killed early left (its in-use mark, nothing else) is gone
// after a failed run, and so is one the failed run made: a folder named, or the default
// one, which the run makes as it makes any other.
TEST_F(InstallTest, FailedRunRemovesTheEmptyInstallFolderOfARunOnly) {
  server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
  ServeVersion("2.0.0", "2.0.0.7z");
  // Unique: Program Files is shared with whatever else runs in the prefix.
  env_.app().MutableProductInfo().install_dir_name = L"MivoDefault" + std::to_wstring(GetCurrentProcessId());
  const struct {
    const char* name;
    int mode;
    std::wstring target;  // empty: the mode's default
    std::wstring folder;
  } cases[] = {
      {"a folder named", 1, Dir(), Dir()},
      {"the default folder, for all users", 2, L"", Utils::GetProgramFilesPath(env_.info().install_dir_name)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.app().SetInstallMode(c.mode);
    options_.targetDir = c.target;
    const std::wstring user_file = Utils::JoinPath(c.folder, L"user.txt");
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, c.folder.c_str(), nullptr));
    EXPECT_EQ(kErrorDownloadPackage, Install());
    EXPECT_TRUE(PathIsDirectoryW(c.folder.c_str()));
    ASSERT_TRUE(Utils::EnsureDirectory(c.folder, false));
    ASSERT_GE(Utils::WriteStringToFile(user_file, "mine", false), 1);
    EXPECT_EQ(kErrorDownloadPackage, Install());
    EXPECT_EQ("mine", ReadText(user_file));
    ASSERT_TRUE(DeleteFileW(user_file.c_str()));

    ASSERT_GE(Utils::WriteStringToFile(Utils::JoinPath(c.folder, L"in_use.lock"), "", false), 0);
    const size_t log_offset = Log().size();
    EXPECT_EQ(kErrorDownloadPackage, Install());
    EXPECT_FALSE(PathFileExistsW(c.folder.c_str()));
    EXPECT_NE(std::string::npos, Log().find("remove empty install dir", log_offset));

    EXPECT_EQ(kErrorDownloadPackage, Install());
    EXPECT_FALSE(PathFileExistsW(c.folder.c_str()));
    RemoveDirectoryW(c.folder.c_str());
  }
}

// The product's folder in the user's temporary folder is the user's to lay out: a link
// there to a folder of theirs, holding a file under the package's name. The elevated
// run neither deletes nor truncates that file, and leaves the link alone.
TEST_F(InstallTest, ElevatedDownloadIgnoresALinkedProductFolderInTheTemporaryFolder) {
  const std::wstring victim = env_.scratch().Join(L"victim");
  ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(victim, L"2.0.0.zip"), "the user's"));
  const std::wstring link = Utils::GetTempDirPath(env_.info().name_en);
  ASSERT_TRUE(e2e::MakeLink(link, victim));
  ServeVersion("2.0.0", "2.0.0.7z");
  EXPECT_EQ(0, Install()) << Log();
  EXPECT_EQ("the user's", ReadText(Utils::JoinPath(victim, L"2.0.0.zip")));
  EXPECT_TRUE(Utils::IsReparsePoint(link));
  EXPECT_TRUE(e2e::RemoveLink(link));
  EXPECT_EQ("Mivo 2.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
}

// The data directory is the user's, and the run elevated (as every process under Wine
// is): links the user planted there take no write outside, and the installation goes on.
// channel_name and installer_name as links to files outside: replaced by the files
// written, what they led to unchanged.
TEST_F(InstallTest, FilesOfTheDataDirectoryPlantedAsLinksTakeNoWrite) {
  const std::wstring data_dir = Utils::GetLocalAppDataPath(env_.info().data_dir);
  const std::wstring victim = env_.scratch().Join(L"victim");
  ASSERT_TRUE(Utils::EnsureDirectory(data_dir, false));
  for (const wchar_t* name : {L"channel_name", L"installer_name"}) {
    ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(victim, name), "the user's"));
    ASSERT_TRUE(test_unix_link::Make(Utils::JoinPath(data_dir, name), Utils::JoinPath(victim, name)));
  }
  ServeVersion("2.0.0", "2.0.0.7z");
  EXPECT_EQ(0, Install()) << Log();
  for (const wchar_t* name : {L"channel_name", L"installer_name"}) {
    EXPECT_EQ("the user's", ReadText(Utils::JoinPath(victim, name))) << Utils::WideToUtf8(name);
  }
  // The test program carries no PE tag.
  EXPECT_EQ("", ReadText(Utils::JoinPath(data_dir, L"channel_name")));
  EXPECT_EQ(Utils::WideToUtf8(Utils::GetModuleName(false)), ReadText(Utils::JoinPath(data_dir, L"installer_name")));
}

// The data directory itself a link to a folder outside: refused, nothing written there,
// and the installation goes on.
TEST_F(InstallTest, ADataDirectoryPlantedAsALinkTakesNoWrite) {
  const std::wstring data_dir = Utils::GetLocalAppDataPath(env_.info().data_dir);
  const std::wstring victim = env_.scratch().Join(L"victim");
  ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(victim, L"keep.txt"), "keep"));
  ASSERT_TRUE(Utils::EnsureDirectory(Utils::GetDirectoryPart(data_dir), false));
  ASSERT_TRUE(e2e::MakeLink(data_dir, victim));
  ServeVersion("2.0.0", "2.0.0.7z");
  EXPECT_EQ(0, Install()) << Log();
  EXPECT_TRUE(Utils::IsReparsePoint(data_dir));
  EXPECT_TRUE(e2e::RemoveLink(data_dir));
  std::vector<std::wstring> names;
  Utils::ForEachFile(Utils::JoinPath(victim, L"*"), [&names](const WIN32_FIND_DATAW& data) {
    if (data.cFileName[0] != L'.') names.push_back(data.cFileName);
    return true;
  });
  EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, names);
  EXPECT_EQ("keep", ReadText(Utils::JoinPath(victim, L"keep.txt")));
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("ReadPeWriteToChannelFile data dir cannot be made")) << log;
  EXPECT_NE(std::string::npos, log.find("write installer_name to ")) << log;
  EXPECT_EQ("Mivo 2.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
}

// A body far longer than the length announced (1 byte) gives percents in the millions:
// the download's share stays below the unpack's start, and none of it reads as an error.
TEST_F(InstallTest, BodyFarLongerThanAnnouncedStaysProgress) {
  const std::wstring package = Utils::JoinPath(kPackages, L"padded.7z");
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &data));
  ASSERT_GT(data.nFileSizeLow, 1000000u);
  server_.SetScenario(R"({"rules": [{"method": "HEAD", "path": "^/packages/", "length_delta": )" +
                      std::to_string(1 - static_cast<int64_t>(data.nFileSizeLow)) + "}]}");
  ServeVersion("2.0.0", "padded.7z");
  ASSERT_EQ(0, Install()) << Log();
  const std::vector<int> values = Values();
  for (int value : values) EXPECT_GE(value, 0);
  size_t i = 4;
  for (; i < values.size() && values[i] != 61; ++i) {
    EXPECT_GE(values[i], 16);
    EXPECT_LE(values[i], 60);
  }
  EXPECT_LT(i, values.size());
}

// A per-user upgrade over a running older version: it is ended, its directory kept
// aside as app.todelete, and the new version takes its place.
TEST_F(InstallTest, UpgradeOverARunningOlderVersion) {
  ServeVersion("1.0.0", "1.0.0.zip");
  ASSERT_EQ(0, Install()) << Log();
  EXPECT_EQ("Mivo 1.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
  EXPECT_FALSE(PathFileExistsW(InDir(L"app\\filelist.ini").c_str()));

  std::wstring command_line = L"\"" + InDir(L"app\\Mivo.exe") + L"\" wait x";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION running = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &running));
  CScopedKernelHandle process(running.hProcess);
  CScopedKernelHandle thread(running.hThread);
  // Up and idle in its message loop: an older version that runs.
  ASSERT_EQ(0u, WaitForInputIdle(process.get(), 30000));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process.get(), 0));

  ServeVersion("2.0.0", "2.0.0.7z");
  ASSERT_EQ(0, Install()) << Log();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.get(), 5000));
  EXPECT_EQ("Mivo 2.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
  EXPECT_EQ("Mivo 1.0.0\n", ReadText(InDir(L"app.todelete\\resources\\app.txt")));
  // The second installation found the first one's shortcuts by the recorded name and
  // made them anew.
  EXPECT_TRUE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(env_.info().name_en, 1).c_str()));
  EXPECT_NE(std::string::npos, Log().find("InstallUtils::Install, delete old Desktop"));
}

// The test-environment switch adds its headers; the channel travels encoded.
TEST_F(InstallTest, VersionRequestCarriesTheSwitchHeadersAndTheEncodedChannel) {
  env_.app().ParseCommandLine(L"--tve=");
  env_.app().MutableProductInfo().install_channel = L"7&platform=mac x";
  ServeVersion("2.0.0", "2.0.0.zip");
  ASSERT_EQ(0, Install()) << Log();
  env_.app().ParseCommandLine(L"--tve=staging");
  ASSERT_EQ(0, Install()) << Log();
  const auto requests = server_.Requests("/brenvik/");
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("platform=win&channel_id=7%26platform%3Dmac%20x", requests[0].query);
  EXPECT_NE(std::string::npos, requests[0].headers_json.find(R"("x-use-ppe":"1")")) << requests[0].headers_json;
  EXPECT_EQ(std::string::npos, requests[0].headers_json.find("x-zq-env"));
  EXPECT_NE(std::string::npos, requests[1].headers_json.find(R"("x-zq-env":"staging")")) << requests[1].headers_json;
}

// Machine-wide: the records go to HKEY_LOCAL_MACHINE; the old version directory comes
// back when the new one cannot be unpacked whole and goes once it is; outside Program
// Files no update task is touched.
TEST_F(InstallTest, MachineWideReinstallKeepsNoBackup) {
  env_.app().SetInstallMode(2);
  ServeVersion("1.0.0", "1.0.0.zip");
  ASSERT_EQ(0, Install()) << Log();
  for (const char* package : {"broken.7z", "nomain.zip"}) {
    SCOPED_TRACE(package);
    ServeVersion("2.0.0", package);
    EXPECT_EQ(kErrorUnzipPackage, Install());
    EXPECT_EQ("Mivo 1.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
    EXPECT_FALSE(PathFileExistsW(InDir(L"app.todelete").c_str()));
  }
  ServeVersion("2.0.0", "2.0.0.7z");
  ASSERT_EQ(0, Install()) << Log();
  EXPECT_EQ("Mivo 2.0.0\n", ReadText(InDir(L"app\\resources\\app.txt")));
  EXPECT_FALSE(PathFileExistsW(InDir(L"app.todelete").c_str()));
  const std::wstring product_key = L"Software\\" + env_.info().product_key;
  EXPECT_EQ(Dir(), Reg(HKEY_LOCAL_MACHINE, product_key, L"InstallDir"));
  EXPECT_EQ(L"<missing>", Reg(HKEY_CURRENT_USER, product_key, L"InstallDir"));
  EXPECT_TRUE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(env_.info().name_en, 2).c_str()));
  EXPECT_EQ(std::string::npos, Log().find("add task"));
}

// A machine-wide installation into a folder that another user owns (and so may rewrite
// whatever its ACL says) stops before anything is ended or unpacked. Wine owns every file
// by the Unix user, so the owner comes from the test's reader.
TEST_F(InstallTest, MachineWideInstallRefusesAFolderAUserOwns) {
  env_.app().SetInstallMode(2);
  ASSERT_TRUE(Utils::EnsureDirectory(Dir(), false));
  Utils::SetOwnerReaderForTesting(&testing_acl::UserOwnsAllButProgramFiles);
  reports_.clear();
  const int result = InstallUtils::Install(
      options_, [this](int value, const std::wstring& message) { reports_.push_back({value, message}); },
      Utils::JoinPath(kPackages, L"1.0.0.7z"));
  Utils::SetOwnerReaderForTesting(nullptr);
  EXPECT_EQ(kErrorUnzipPackage, result);
  EXPECT_EQ((std::vector<int>{2, kErrorUnzipPackage}), Values());
  EXPECT_EQ((std::vector<std::string>{"error:" + GetErrorName(kErrorUnzipPackage)}), ErrorEvents());
  EXPECT_NE(std::string::npos, Log().find("is owned by neither Administrators nor SYSTEM")) << Log();
  EXPECT_EQ(std::string::npos, Log().find("kill process successfully"));
  EXPECT_FALSE(PathFileExistsW(InDir(L"app").c_str()));
  // The refusal made nothing there, and takes nothing away.
  EXPECT_TRUE(PathIsDirectoryW(Dir().c_str()));
}

// A machine-wide target is judged as the folder it names. The prefix's own 8.3 spelling of
// Program Files installs there, is recorded in HKLM in its long form and gets the update
// task; a name ending in a blank is refused by the normal-form check, with its line, before
// anything is made; a target refused once its levels were made (the owner, read after the
// making, is a user) takes back exactly those levels. The default folder (no target) is
// judged, made and taken back as any target is.
TEST_F(InstallTest, MachineWideTargetIsTheFolderItNames) {
  env_.app().SetInstallMode(2);
  std::wstring program_files = Utils::GetProgramFilesPath(L"");
  if (!program_files.empty() && program_files.back() == L'\\') program_files.pop_back();
  wchar_t short_name[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(program_files.c_str(), short_name, MAX_PATH));
  const std::wstring short_program_files = short_name;
  ASSERT_NE(program_files, short_program_files);
  // Unique: Program Files is shared with whatever else runs in the prefix.
  const std::wstring name = L"MivoForms" + std::to_wstring(GetCurrentProcessId());
  const std::wstring mine = Utils::JoinPath(program_files, name);
  env_.app().MutableProductInfo().install_dir_name = name;
  const std::wstring product_key = L"Software\\" + env_.info().product_key;
  const struct {
    const char* name;
    std::wstring target;
    bool user_owns;  // the owner reader says a user owns everything but Program Files
    int result;
    std::wstring recorded;  // HKLM's InstallDir afterwards
    const char* line;       // in the run's log
  } cases[] = {
      {"8.3 spelling of Program Files", Utils::JoinPath(short_program_files, name), false, 0, mine, "add task"},
      {"a name ending in a blank", mine + L" ", false, kErrorUnzipPackage, L"<missing>",
       "install folder not written in its normal form, refused for all users"},
      {"a level ending in a blank", mine + L" \\Mivo", false, kErrorUnzipPackage, L"<missing>",
       "install folder not written in its normal form, refused for all users"},
      {"refused after its levels were made", mine + L"\\Deep\\Mivo", true, kErrorUnzipPackage, L"<missing>",
       "is owned by neither Administrators nor SYSTEM"},
      {"the default folder", L"", false, 0, mine, "add task"},
      {"the default folder, refused once made", L"", true, kErrorUnzipPackage, L"<missing>",
       "is owned by neither Administrators nor SYSTEM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(PathFileExistsW(mine.c_str()));
    options_.targetDir = c.target;
    const size_t log_offset = Log().size();
    if (c.user_owns) Utils::SetOwnerReaderForTesting(&testing_acl::UserOwnsAllButProgramFiles);
    const int result = InstallUtils::Install(options_, nullptr, Utils::JoinPath(kPackages, L"1.0.0.7z"));
    Utils::SetOwnerReaderForTesting(nullptr);
    const std::string log = Log().substr(log_offset);
    EXPECT_EQ(c.result, result) << log;
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    EXPECT_EQ(c.recorded, Reg(HKEY_LOCAL_MACHINE, product_key, L"InstallDir"));
    if (result == 0) {
      EXPECT_TRUE(PathFileExistsW(Utils::JoinPath(mine, L"app\\Mivo.exe").c_str()));
      DeleteScheduledTask(env_.info().install_dir_name + L"UpdateTaskMachineUA", Utils::JoinPath(mine, L"Mivo.exe"));
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, product_key.c_str());
      Utils::DeleteDirectory(mine, false);
    }
    // Nothing of a refused run is left, neither the name it gave nor the folder it made.
    EXPECT_FALSE(PathFileExistsW(mine.c_str()));
    EXPECT_FALSE(PathFileExistsW((mine + L" ").c_str()));
  }
}

// A machine-wide target that reads as inside Program Files and leaves it by "..": refused
// as a folder that cannot be used, before anything is ended, made or recorded. The folder
// it names, given as such, installs there; HKLM records that form and no update task is
// registered for it.
TEST_F(InstallTest, MachineWideTargetLeavingProgramFilesByDotsIsRefused) {
  env_.app().SetInstallMode(2);
  const std::wstring named = Dir();
  const std::wstring through = Utils::JoinPath(Utils::GetProgramFilesPath(L""), L"..") + named.substr(2);
  ASSERT_EQ(named, Utils::GetFullPath(through));
  const std::wstring product_key = L"Software\\" + env_.info().product_key;
  const auto install_local = [this](const std::wstring& target) {
    options_.targetDir = target;
    reports_.clear();
    return InstallUtils::Install(
        options_, [this](int value, const std::wstring& message) { reports_.push_back({value, message}); },
        Utils::JoinPath(kPackages, L"1.0.0.7z"));
  };
  EXPECT_EQ(kErrorUnzipPackage, install_local(through));
  EXPECT_EQ((std::vector<int>{2, kErrorUnzipPackage}), Values());
  EXPECT_NE(std::string::npos, Log().find("install folder not written in its normal form, refused for all users")) << Log();
  EXPECT_EQ(std::string::npos, Log().find("kill process successfully"));
  EXPECT_FALSE(PathFileExistsW(named.c_str()));
  EXPECT_EQ(L"<missing>", Reg(HKEY_LOCAL_MACHINE, product_key, L"InstallDir"));

  ASSERT_EQ(0, install_local(named)) << Log();
  EXPECT_EQ(named, Reg(HKEY_LOCAL_MACHINE, product_key, L"InstallDir"));
  EXPECT_EQ(std::string::npos, Log().find("add task"));
}

std::wstring g_launched;
bool RecordLaunch(const std::wstring& command_line) {
  g_launched = command_line;
  return true;
}

// The quiet mode's local form: no version request, no download; the launcher is started
// as the desktop user (Wine cannot, so the start is recorded).
TEST_F(InstallTest, LocalFormInstallsAGivenPackageAndLaunches) {
  CInstallWindow::SetDesktopUserStartForTesting(RecordLaunch);
  options_.launchAfterInstall = true;
  options_.createStartMenuLink = false;
  InstallOptions options = options_;
  reports_.clear();
  const int result = InstallUtils::Install(
      options, [this](int value, const std::wstring& message) { reports_.push_back({value, message}); },
      Utils::JoinPath(kPackages, L"1.0.0.7z"));
  CInstallWindow::SetDesktopUserStartForTesting(nullptr);
  ASSERT_EQ(0, result) << Log();
  const std::vector<int> values = Values();
  EXPECT_EQ((std::vector<int>{2, 3, 8, 10, 10}), std::vector<int>(values.begin(), values.begin() + 5));
  EXPECT_EQ(100, values.back());
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(L"\"" + InDir(L"Mivo.exe") + L"\" --registry-web-browser", g_launched);
  EXPECT_FALSE(PathFileExistsW(ProjUtils::GetStartMenuShortcutPath(env_.info().name_en, 1).c_str()));
}

}  // namespace
