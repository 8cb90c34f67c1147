/*
 * Runs the installer process. Run parses the command line and then sets up DLL loading, product
 * config, monitoring, logging, texts and the skin, in that order. Config comes before logging
 * because the default log folder uses the product's data directory. Each failed step ends the run
 * with its own code from -1 to -4, and the relaunch checks end it with -5 or -6 when one of them
 * takes over. One handler, chosen by the "command" switch, then runs, with the interactive window
 * as the fallback, and the run's work folder is ended after it returns.
 */
#include "installer/install_app.h"

#include <windows.h>

#include "framework/app/command_line.h"
#include "framework/app/resource_data.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/install/install_locations.h"
#include "framework/log/log.h"
#include "framework/monitor/monitor_client.h"
#include "framework/system/trust_utils.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "installer/active_setup.h"
#include "installer/ask_to_close_running_app.h"
#include "installer/engine/appended_package.h"
#include "installer/engine/embedded_package.h"
#include "installer/engine/package_file.h"
#include "installer/engine/install_options.h"
#include "installer/engine/install_utils.h"
#include "installer/engine/run_work_folder.h"
#include "installer/relaunch_checks.h"
#include "uikit/paint_manager.h"
#include "uikit/resource_source.h"

namespace {

// Set by the constructor and cleared by the destructor, so Instance() is null outside an app
// object's lifetime.
CInstallApp* g_install_app = nullptr;

constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;
// The installer carries no package for the quiet mode.
constexpr int kNoCarriedPackage = -10;
constexpr int kMsiGuidMissing = -1001;
constexpr int kSkinResourceId = 111;

// The decimal digits at the start of a switch value; 0 when there are none.
int LeadingInt(const std::wstring& value) {
  int result = 0;
  for (wchar_t c : value) {
    // The bound stops the loop once the value passes 100000, so at most one more digit is added
    // (at most 1000009) and an int never overflows. For example, "144dpi" gives 144 and "x" gives
    // 0.
    if (c < L'0' || c > L'9' || result > 100000) break;
    result = result * 10 + (c - L'0');
  }
  return result;
}

// The carried package written to a new file of its own in the run's work folder, which
// out goes on holding: the appended one (an offline installer made by the pack command),
// else the embedded resource. False when the installer carries none.
bool WriteCarriedPackage(CPackageFile* out) {
  if (!out->CreateUnique(InstallUtils::RunWorkDir(), L"orvel-package-")) return false;
  const ProgressCallback quiet = [](int, const std::wstring&) {};
  // The appended package returning 0 succeeds at once. A return of -7 skips the embedded resource
  // and discards the file. Any other failure falls back to the embedded resource, and only when
  // that also fails is the file discarded.
  const int appended = InstallUtils::CopyAppendedPackage(out, quiet);
  // A copy that failed midway has written part of a package already.
  if (appended == 0 || (appended != -7 && InstallUtils::ReleaseEmbeddedPackage(out) == 0)) return true;
  out->Discard();
  return false;
}

}  // namespace

CInstallApp::CInstallApp() { g_install_app = this; }

CInstallApp::~CInstallApp() {
  if (unzip_event_) CloseHandle(unzip_event_);
  g_install_app = nullptr;
}

CInstallApp* CInstallApp::Instance() { return g_install_app; }

int CInstallApp::Run(const std::wstring& command_line) {
  command_line_.Parse(command_line);
  raw_command_line_ = command_line;
  _InitDllSearch();
  SuppressCompatAssistant();
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  MonitorClient::Instance().Init(&product_info_);
  MonitorClient::Instance().Send({{"downloader_version", product_info_.product_version_utf8}});

  std::wstring log_dir;
  SetLogTag(L"install");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  const bool logged = command_line_.GetValue(L"log_dir", &log_dir)
                          ? InitLog(log_dir, L"installer", false)
                          : InitLog(Utils::UserFolder::kLocal, product_info_.data_dir, L"installer", true);
  if (!logged) return -1;
  LogInfo(L"CmdLine:%s", raw_command_line_.c_str());
  if (!_InitLanguage(kTextsResourceId)) return -3;
  if (!_InitUISkin()) return -4;

  CRelaunchChecks relaunch(command_line_, raw_command_line_, product_info_, RelaunchPlatform::System(product_info_));
  if (relaunch.CheckRunAsDesktopUser()) return -5;
  if (relaunch.CheckRunAsAdmin()) return -6;

  command_ = command_line_.GetString(L"command");
  const int result = _RunCommand();
  InstallUtils::EndRunWorkDir();
  return result;
}

int CInstallApp::_RunCommand() {
  // An empty or unknown command falls through to the interactive installer.
  if (command_ == L"quiet_install") return _RunInstallQuiet();
  if (command_ == L"pack") return _RunPackZip();
  if (command_ == L"unpack") return _RunUnpack();
  if (command_ == L"unzip") return _RunUnzip();
  if (command_ == L"msi_install") return _RunMsiInstall();
  if (command_ == L"msi_uninstall") return _RunUninstallMsi();
  return _RunInstallUI();
}

void CInstallApp::_InitDllSearch() {
  // This runs first in Run, ahead of every step that loads libraries.
  ResetDllDirectory();
  uikit::CPaintManagerUI::SetSystemDllLoader(&Utils::LoadMicrosoftSystem32Dll);
}

bool CInstallApp::_InitUISkin() {
  LogInfo(L"CInstallApp::_InitUISkin");
  uikit::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  const std::wstring dpiaware = command_line_.GetString(L"dpiaware");
  // Awareness is on unless the switch says "false", "no" or "0"; an absent switch also turns it
  // on.
  if (dpiaware != L"false" && dpiaware != L"no" && dpiaware != L"0") {
    const long result = uikit::CPaintManagerUI::SetDPIAwareness(2);
    LogInfo(L"CInstallApp::_InitUISkin, SetDPIAwareness=%d, error=%d", static_cast<int>(result), GetLastError());
  }
  std::wstring value;
  if (command_line_.GetValue(L"dpi", &value)) {
    const int dpi = LeadingInt(value);
    // Any leading digits are taken as given, including 0 when the value has none.
    uikit::CPaintManagerUI::SetProcessDpi(dpi);
    LogInfo(L"CInstallApp::_InitUISkin, dpi=%d", dpi);
  }
  if (command_line_.GetValue(L"scale", &value)) {
    const int scale = LeadingInt(value);
    // A scale outside 1 to 999, including a value with no digits, is ignored.
    if (scale >= 1 && scale <= 999) {
      uikit::CPaintManagerUI::SetProcessScale(scale);
      LogInfo(L"CInstallApp::_InitUISkin, scale=%d", scale);
    }
  }
  if (!command_line_.GetValue(L"skin_dir", &value)) {
    std::string zip;
    // Without a skin_dir switch the skin comes from the embedded zip. Failing to load it ends the
    // run with -4, but a zip that cannot be read is only logged.
    if (Utils::LoadResourceData(GetModuleHandleW(nullptr), kSkinResourceId, L"BIN", &zip, false) <= 0) {
      LogError(L"CInstallWindow::_InitUISkin, load skin zip failed, error=%d", GetLastError());
      return false;
    }
    if (!uikit::CResourceSource::Instance().OpenZip(std::move(zip))) {
      LogError(L"CInstallWindow::_InitUISkin, skin zip cannot be read");
    }
    return true;
  }
  // A skin_dir switch with no value picks "<name_en>_installer_skin" next to the instance path.
  if (value.empty()) {
    value = uikit::CPaintManagerUI::GetInstancePath() +
            Utils::FormatString(L"%s_installer_skin", product_info_.name_en.c_str());
  }
  uikit::CResourceSource::Instance().OpenFolder(value);
  return true;
}

CDownloadWindow::UiOverrides CInstallApp::ReadUiOverrides(const cJSON* config) {
  CDownloadWindow::UiOverrides overrides;
  // Expects {"installer_ui": {"<control>": {"<attribute>": "<text>"}}}. For example, {"title":
  // {"text": "Hi"}} becomes overrides["title"]["text"] = "Hi".
  const cJSON* ui = config ? cJSON_GetObjectItem(config, "installer_ui") : nullptr;
  if (!cJSON_IsObject(ui)) return overrides;
  for (const cJSON* control = ui->child; control; control = control->next) {
    if (!cJSON_IsObject(control) || !control->string) continue;
    const std::wstring name = Utils::Utf8ToWide(control->string);
    if (name.empty()) continue;
    std::map<std::wstring, std::wstring> attributes;
    for (const cJSON* attribute = control->child; attribute; attribute = attribute->next) {
      // Non-string values and empty attribute names are skipped. When an attribute name repeats,
      // its last value wins.
      if (!cJSON_IsString(attribute) || !attribute->string || !attribute->string[0]) continue;
      attributes[Utils::Utf8ToWide(attribute->string)] = Utils::Utf8ToWide(attribute->valuestring);
    }
    // A control left with no usable attribute adds nothing, and an earlier entry under the same
    // name is kept.
    if (!attributes.empty()) overrides[name] = attributes;
  }
  return overrides;
}

bool CInstallApp::SkipsSignatureCheck(const CCommandLine& command_line, const std::wstring& product_version) {
  std::wstring value;
  // An explicit switch decides on its own: any value but "0", even an empty one, skips the check.
  if (command_line.GetValue(L"ignore_signature", &value)) return value != L"0";
  // The search is case-sensitive: "2.1.0-alpha3" skips the check, while "2.1.0-Alpha3" does not.
  for (const wchar_t* mark : {L"dev", L"alpha", L"prerelease", L"staging"}) {
    if (product_version.find(mark) != std::wstring::npos) return true;
  }
  return false;
}

int CInstallApp::_RunInstallUI() {
  LogInfo(L"CApplication::_RunInstallUI");
  int mode = 1;
  CRelaunchChecks relaunch(command_line_, raw_command_line_, product_info_, RelaunchPlatform::System(product_info_));
  // When the mode check declines, the run ends with 0, the same code as a finished install.
  if (!relaunch.CheckInstallMode(false, &mode)) return 0;
  SetInstallMode(mode);

  const bool skip_signature = SkipsSignatureCheck(command_line_, product_info_.product_version);
  // The decision is logged only when it came from the version, since an explicit switch already
  // appears in the logged command line.
  if (!command_line_.Has(L"ignore_signature")) {
    LogInfo(L"RunInstallUI ver:%s, ignore_signature:%d", product_info_.product_version.c_str(),
            skip_signature ? 1 : 0);
  }
  const bool no_task = command_line_.Has(L"disable_task_schedule");
  // The window deletes itself when its handle goes; the process normally ends first. A
  // window destroyed while it was being made (Wine does that now and then on a display
  // that has just started) is made once more before the run gives up.
  for (int attempt = 0; attempt < 2 && !download_window_; ++attempt) {
    if (attempt > 0) LogWarn(L"CApplication::_RunInstallUI, the install window was not created, once more");
    download_window_ = new CDownloadWindow(ReadUiOverrides(config_json_), skip_signature ? 1 : 0, no_task);
    if (!download_window_->CreateAndCenter()) download_window_ = nullptr;
  }
  if (!download_window_) {
    // Without a window the loop below would wait for ever in a process nobody can see.
    LogError(L"CApplication::_RunInstallUI, the install window was not created");
    return -4;
  }
  _OnInstallWindowCreated(download_window_);
  download_window_->ShowWindow(true, true);
  SetFocus(download_window_->GetHWND());
  SetInstallStage(kStageLaunchDownloader);
  // This blocks until the loop ends, and the run returns 0 however the window closed.
  uikit::CPaintManagerUI::MessageLoop();
  return 0;
}

int CInstallApp::_RunInstallQuiet() {
  int mode = 1;
  CRelaunchChecks relaunch(command_line_, raw_command_line_, product_info_, RelaunchPlatform::System(product_info_));
  if (!relaunch.CheckInstallMode(true, &mode)) return 0;
  SetInstallMode(mode);

  std::wstring target = ProjUtils::GetDefaultInstallDir(product_info_, GetInstallMode());
  std::wstring chosen;
  // An empty target_dir is passed on empty; any other value goes through MakeInstallDir.
  if (command_line_.GetValue(L"target_dir", &chosen)) target = chosen.empty() ? chosen : ProjUtils::MakeInstallDir(chosen);
  LogInfo(L"CApplication::_RunInstallQuiet, install to '%s'", target.c_str());

  CPackageFile package;
  if (!WriteCarriedPackage(&package)) {
    LogError(L"CApplication::_RunInstallQuiet, the installer carries no package");
    return kNoCarriedPackage;
  }
  InstallOptions options;
  options.targetDir = target;
  // The user is asked to close the running app only when show_quit_msg is set.
  const bool closed = command_line_.GetBool(L"show_quit_msg", false) && AskToCloseRunningApp();
  std::wstring run_on_done = L"2";
  command_line_.GetValue(L"run_on_done", &run_on_done);
  // "0" never launches and "1" always launches. Any other value, including the default "2",
  // launches only when the running app was closed on request.
  options.launchAfterInstall = run_on_done == L"0" ? false : run_on_done == L"1" ? true : closed;
  if (command_line_.Has(L"disable_task_schedule")) options.createMachineTask = false;
  if (command_line_.Has(L"disable_desktop_shortcuts")) options.createDesktopLink = false;
  // The package is discarded once Install returns, whatever its result.
  const int result = InstallUtils::Install(options, nullptr, package.path(), package.get());
  package.Discard();
  return result;
}

int CInstallApp::_RunPackZip() {
  LogInfo(L"CApplication::_RunPackZip");
  const std::wstring module = Utils::GetModulePath();
  const std::wstring output = Utils::JoinPath(Utils::GetModuleDirectory(), L"output.exe");
  std::wstring zip = command_line_.GetString(L"orvel_zip");
  if (zip.empty()) {
    // By default the zip is "orvel.zip" two directories above the module's own.
    zip = Utils::JoinPath(Utils::GetDirectoryPart(Utils::GetDirectoryPart(Utils::GetModuleDirectory())), L"orvel.zip");
  }
  const DWORD attributes = GetFileAttributesW(zip.c_str());
  // A directory under that name counts as missing, and the run ends with -1.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    LogError(L"CApplication::_RunPackZip, orvelZipPath not exists, %s", zip.c_str());
    return -1;
  }
  return InstallUtils::PackAppendedPackage(module, zip, output);
}

int CInstallApp::_RunUnpack() {
  std::wstring destination = command_line_.GetString(L"dest_path");
  if (destination.empty()) {
    // By default the package goes next to the module, under its name with ".zip" added.
    destination = Utils::GetModuleDirectory() + Utils::GetModuleName(false) + L".zip";
  }
  return InstallUtils::CheckAppendedPackage(destination, [](int code, const std::wstring& text) {
    // Codes below 0 are failures and 100 is success; other codes are not logged.
    if (code < 0) {
      LogError(L"CApplication::_RunUnpack faied, %s", text.c_str());
    } else if (code == 100) {
      LogInfo(L"CApplication::_RunUnpack success");
    }
  });
}

int CInstallApp::_RunUnzip() {
  std::wstring destination = command_line_.GetString(L"dest_dir");
  if (destination.empty()) {
    destination = Utils::GetModuleDirectory() + Utils::GetModuleName(false) + L"_Unzip";
  }
  int result = InstallUtils::ReleasePackageZip(
      destination,
      [](int code, const std::wstring& text) {
        if (code < 0) {
          LogError(L"CApplication::_RunUnzip faied, %s", text.c_str());
        } else if (code == 100) {
          LogInfo(L"CApplication::_RunUnzip success, %s", text.c_str());
        }
      },
      0, 100);
  // Only a successful release drops the launch files and signals the named event.
  if (result == 0) {
    InstallUtils::ReleaseLaunchFiles(destination);
    const std::wstring name = product_info_.product_key + L"RunExeUnzipSuccessEvent";
    // The auto-reset event stays open in unzip_event_ until the destructor, so a process that
    // opens the name later still finds it set.
    unzip_event_ = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (!unzip_event_ || !SetEvent(unzip_event_)) {
      LogError(L"CApplication::_RunUnzip, signal '%s' failed, error=%d", name.c_str(), static_cast<int>(GetLastError()));
    }
    // The run returns 2 even when the event could not be signalled; that failure is only logged.
    result = 2;
  }
  LogInfo(L"RunUnzip done, %d", result);
  return result;
}

// The GUID names a key that is deleted under HKLM and in every user's hive: a path
// ("..\..\Run") would name another.
bool CInstallApp::_IsMsiGuid(const std::wstring& guid, const wchar_t* mode) const {
  if (Utils::IsGuidString(guid)) return true;
  LogError(L"CInstallApp::%s, MSI upgrade guid '%s' invalid", mode, guid.c_str());
  return false;
}

int CInstallApp::_RunMsiInstall() {
  const std::wstring guid = command_line_.GetString(L"msi_upgrade_guid");
  // An empty GUID and an invalid one both end with kMsiGuidMissing (-1001).
  if (guid.empty()) {
    LogError(L"CInstallApp::_RunMsiInstall, MSI upgrade guid empty");
    return kMsiGuidMissing;
  }
  if (!_IsMsiGuid(guid, L"_RunMsiInstall")) return kMsiGuidMissing;
  // The all-users flag is deleted before the version is raised.
  ActiveSetup::DeleteAllUsersFlag(guid);
  ActiveSetup::IncreaseVersion(guid);
  return 0;
}

int CInstallApp::_RunUninstallMsi() {
  const std::wstring guid = command_line_.GetString(L"msi_upgrade_guid");
  if (guid.empty()) {
    LogError(L"CInstallApp::_RunUninstallMsi, MSI upgrade guid empty");
    return kMsiGuidMissing;
  }
  if (!_IsMsiGuid(guid, L"_RunUninstallMsi")) return kMsiGuidMissing;
  // On uninstall the node goes first, then the all-users flag.
  ActiveSetup::DeleteNode(guid);
  ActiveSetup::DeleteAllUsersFlag(guid);
  return 0;
}
