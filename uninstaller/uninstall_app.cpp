#include "uninstaller/uninstall_app.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>

#include "framework/files/directory_utils.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/install/install_locations.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/shell/update_task.h"
#include "framework/system/folder_security.h"
#include "framework/system/user_token.h"
#include "framework/text/string_utils.h"
#include "framework/text/time_utils.h"
#include "uninstaller/temp_uninstaller.h"
#include "uninstaller/uninstall_utils.h"

namespace {

CUninstallApp* g_uninstall_app = nullptr;

constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;
constexpr int kElevationNotStarted = -15;
constexpr int kNoInstallDir = -16;
constexpr int kSourcePathRepeated = -16;
const char kUnsafeInstallDirKey[] =
    "Unsafe to delete install directory, remove registry and shortcuts only.";
// Not in the texts table: shown as it is, in every language.
const char kNothingRemovedKey[] = "This is not the installation the uninstaller can remove. Nothing was removed.";
const wchar_t kLogSubfolder[] = L"sdk_storage\\log";

// Before the log is open, the standard error and the debug output are all there is.
void SayBeforeLog(const std::wstring& text) {
  OutputDebugStringW((text + L"\n").c_str());
  fputws((text + L"\n").c_str(), stderr);
  fflush(stderr);
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsSameFolder(const std::wstring& a, const std::wstring& b) {
  const std::wstring left = WithoutTrailingBackslash(a);
  return !left.empty() && _wcsicmp(left.c_str(), WithoutTrailingBackslash(b).c_str()) == 0;
}

}  // namespace

CUninstallApp::CUninstallApp(std::unique_ptr<CElevation> elevation)
    : elevation_(elevation ? std::move(elevation) : std::make_unique<CElevation>()) {
  g_uninstall_app = this;
}

CUninstallApp::~CUninstallApp() { g_uninstall_app = nullptr; }

CUninstallApp* CUninstallApp::Instance() { return g_uninstall_app; }

int CUninstallApp::Run(const std::wstring& command_line) {
  command_line_.Parse(command_line);
  raw_command_line_ = command_line;
  if (command_line_.Has(L"wait_debug")) {
    const std::wstring text =
        Utils::FormatString(L"uninstaller wait debug, pid=%d", static_cast<int>(GetCurrentProcessId()));
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
  }
  SetLogTag(L"uninstall");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  SuppressCompatAssistant();
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  copy_name_ = Utils::FormatString(L"unst%lld", static_cast<long long>(Utils::GetCurrentTimeMs()));
  _InitUninstallLog();
  if (!_InitLanguage(kTextsResourceId)) return -3;
  command_ = command_line_.GetString(L"command");
  // The copy's source_path leads its command line; given again, someone else wrote it.
  int result = kSourcePathRepeated;
  if (command_line_.Count(L"source_path") > 1) {
    LogError(L"CUninstallApp::Run switch source_path given %d times, refused",
             command_line_.Count(L"source_path"));
  } else {
    result = _RunUninstall(command_line);
  }
  LogInfo(L"CUninstallApp::Run result=%d", result);
  return result;
}

int CUninstallApp::_RunUninstall(const std::wstring& command_line) {
  const std::wstring own = Utils::GetModulePath();
  const bool quiet = command_line_.Has(L"quiet");
  const bool copied = ProjUtils::IsTempUninstallerPath(own);
  const std::wstring product_name = GetProductName();

  // The update task starts the installed uninstaller, not a copy: that run was confirmed
  // by the one that asked for it.
  const bool confirmed = copied || command_line_.Has(L"tried_admin_user");
  if (!confirmed && !quiet) {
    const std::wstring text = Utils::FormatString(
        GetText("Orvel_Installer_UninstallProgramNote").c_str(), product_name.c_str());
    if (MessageBoxW(nullptr, text.c_str(), product_name.c_str(), MB_YESNO) != IDYES) {
      LogInfo(L"CUninstallApp::_RunUninstall user abort uninstall process");
      return 0;
    }
  }
  const bool elevated = elevation_->IsRunningAsAdmin();
  if (!ProjUtils::EnsureRunAsTempUninstaller(copy_name_, quiet, elevated ? &work_folder_ : nullptr).empty())
    return 0;
  // No copy runs from the work folder: it goes now, or with the log in it at the restart.
  if (log_in_work_folder_ && work_folder_.get()) {
    _DeleteWorkFolderAtRestart(work_folder_.path(), true);
    work_folder_.Keep();
  } else {
    work_folder_.Remove();
  }

  Utils::CWalkedFolder users_folder;
  const std::wstring install_dir = _GetInstallDir(own, &users_folder);
  if (install_dir.empty()) {
    if (!quiet) _ShowInformation(GetText(kNothingRemovedKey));
    // The copy has nothing left to do; the installed uninstaller stays with its installation.
    if (copied) _DeleteSelfAtRestart(own);
    return kNoInstallDir;
  }
  if (!ProjUtils::GetLauncherIniPath(install_dir, nullptr)) {
    LogError(L"CUninstallApp::_RunUninstall unsafe to delete install directory, remove registry and shortcuts only.");
    if (!quiet) _ShowInformation(GetText(kUnsafeInstallDirKey));
  }
  const int install_mode = _GetInstallModeOf(install_dir);
  SetInstallMode(install_mode);
  LogInfo(L"install mode type: %d", install_mode);

  if (_NeedsElevation(install_dir, install_mode)) return _CheckRunAsAdmin(command_line, quiet, install_mode);

  // An elevated run over the user's folder works in the folder it checked and holds.
  const int result = users_folder.valid()
                         ? UninstallUtils::Uninstall(install_dir, &users_folder, nullptr, install_mode, quiet, true)
                         : UninstallUtils::Uninstall(install_dir, nullptr, install_mode, quiet);
  if (elevated) _DeletePublicDesktopShortcut();
  if (!quiet) _ShowInformation(GetText("Orvel_Installer_ProgramUninstalled"));
  _DeleteSelfAtRestart(own);
  return result;
}

std::wstring CUninstallApp::_GetInstallDir(const std::wstring& own, Utils::CWalkedFolder* users_folder) {
  const std::wstring source_path = command_line_.GetString(L"source_path");
  const std::wstring source_dir =
      Utils::EnsureTrailingBackslash(Utils::GetDirectoryPart(source_path.empty() ? own : source_path));
  std::wstring install_dir;
  Utils::CWalkedFolder held;
  if (!elevation_->IsRunningAsAdmin()) {
    install_dir = source_dir;
  } else {
    const std::wstring machine_dir = ProjUtils::ReadInstallDirFromRegistry(product_info_, 2, false);
    if ((machine_dir.empty() || _wcsicmp(machine_dir.c_str(), source_dir.c_str()) != 0) &&
        _IsPerUserInstallDir(source_dir, &held)) {
      install_dir = source_dir;
      LogInfo(L"CUninstallApp::_RunUninstall elevated, per-user install directory '%s'",
              install_dir.c_str());
    } else {
      held = Utils::CWalkedFolder();
      install_dir = machine_dir;
      LogInfo(L"CUninstallApp::_RunUninstall elevated, machine-wide install directory '%s'",
              install_dir.c_str());
    }
  }
  if (install_dir.empty() || Utils::IsDriveRootOrSystemFolder(install_dir)) {
    LogError(L"CUninstallApp::_RunUninstall install directory '%s' is no installation, nothing removed",
             install_dir.c_str());
    return std::wstring();
  }
  if (users_folder) *users_folder = std::move(held);
  return install_dir;
}

bool CUninstallApp::_IsPerUserInstallDir(const std::wstring& source_dir, Utils::CWalkedFolder* held) const {
  const std::wstring recorded = ProjUtils::ReadInstallDirFromRegistry(product_info_, 1, false);
  if (recorded.empty()) return false;
  if (_wcsicmp(recorded.c_str(), source_dir.c_str()) != 0) {
    LogInfo(L"CUninstallApp::_RunUninstall elevated, not the per-user install directory: '%s', recorded '%s'",
            source_dir.c_str(), recorded.c_str());
    return false;
  }
  // Wherever the user put it, but the user's own folder: reached from the profile folder
  // or its drive's root through no link the user can change, and not someone else's
  // folder that the user's record names. Held from here on, so that the removal works in
  // the folder checked.
  const Utils::WalkResult walked = Utils::OpenUsersFolderAnywhere(source_dir, held);
  if (walked != Utils::WalkResult::kOpened) {
    LogInfo(L"CUninstallApp::_RunUninstall elevated, per-user install directory '%s' not held: %s",
            source_dir.c_str(), Utils::DescribeWalkResult(walked));
    return false;
  }
  const std::wstring owner = Utils::GetHandleOwnerSid(held->get());
  const std::wstring user = Utils::GetTokenUserSid();
  if (owner.empty() || owner != user) {
    LogInfo(L"CUninstallApp::_RunUninstall elevated, per-user install directory '%s' is not the user's: owner '%s', user '%s'",
            source_dir.c_str(), owner.c_str(), user.c_str());
    *held = Utils::CWalkedFolder();
    return false;
  }
  return true;
}

int CUninstallApp::_GetInstallModeOf(const std::wstring& install_dir) const {
  for (int mode : {2, 1}) {
    const std::wstring registered = ProjUtils::ReadInstallDirFromRegistry(product_info_, mode, false);
    if (!registered.empty() && _wcsicmp(registered.c_str(), install_dir.c_str()) == 0) return mode;
  }
  return 0;
}

bool CUninstallApp::_NeedsElevation(const std::wstring& install_dir, int install_mode) {
  if (command_line_.Has(L"tried_admin_user") || !elevation_->IsVistaOrLater() ||
      elevation_->IsRunningAsAdmin())
    return false;
  bool need = command_line_.Has(L"as_admin_user");
  LogInfo(L"whether need to run as admin. check by cmdline: %d", need);
  if (!need) {
    need = install_mode == 2;
    if (!need) {
      need = !Utils::IsDirectoryWritable(install_dir);
      LogInfo(L"whether need to run as admin. check by dir writeable: %d", need);
    }
  }
  return need;
}

int CUninstallApp::_CheckRunAsAdmin(const std::wstring& command_line, bool quiet, int install_mode) {
  // The raw command line goes on as it came, so the elevated run reads the same arguments.
  const std::wstring params = Utils::FormatLongString(L"%s --tried_admin_user", command_line.c_str());
  const std::wstring installed = _GetTaskUninstaller();
  if (!installed.empty()) {
    const std::wstring argument = BuildTaskRunArgument(L"run_uninstall", installed, params);
    LogInfo(L"CUninstallApp::_CheckRunAsAdmin ask the update task: %s", argument.c_str());
    if (SUCCEEDED(elevation_->RunUpdateTask(product_info_, argument))) {
      LogInfo(L"run as admin by TaskSchedule success");
      return 0;
    }
  }
  if (quiet) {
    LogError(L"quiet skip run as admin");
    return kElevationNotStarted;
  }
  // The user's temporary folder is the user's to change up to the prompt and beyond: a
  // machine-wide removal elevates the uninstaller in the administrators' install folder,
  // which then makes its own copy where only administrators write.
  std::wstring program = Utils::GetModulePath();
  if (install_mode == 2) {
    if (installed.empty()) {
      LogError(L"CUninstallApp::_CheckRunAsAdmin no installed uninstaller to elevate, error=%d",
               ERROR_FILE_NOT_FOUND);
      return kElevationNotStarted;
    }
    program = installed;
  }
  const INT_PTR result = elevation_->RunAs(program, params, Utils::GetCurrentDir(L""));
  if (result <= 32) {
    LogError(L"CInstallApp::_CheckRunAsAdmin, ShellExecuteW failed, path=%s, cmd=%s, error=%d",
             program.c_str(), params.c_str(), GetLastError());
    return kElevationNotStarted;
  }
  return 0;
}

std::wstring CUninstallApp::_GetTaskUninstaller() const {
  const std::wstring machine_dir = ProjUtils::ReadInstallDirFromRegistry(product_info_, 2, false);
  if (machine_dir.empty()) {
    LogWarn(L"CUninstallApp::_CheckRunAsAdmin no machine-wide installation recorded, "
            L"the update task cannot run the uninstaller");
    return std::wstring();
  }
  const std::wstring installed = Utils::JoinPath(machine_dir, product_info_.uninstaller_file_name);
  if (!Utils::IsExistingFile(installed)) {
    LogWarn(L"CUninstallApp::_CheckRunAsAdmin installed uninstaller '%s' is missing, "
            L"the update task cannot run it",
            installed.c_str());
    return std::wstring();
  }
  return installed;
}

void CUninstallApp::_ShowInformation(const std::wstring& text) const {
  const std::wstring product_name = GetProductName();
  const std::wstring message = Utils::FormatString(text.c_str(), product_name.c_str());
  MessageBoxW(nullptr, message.c_str(), product_name.c_str(), MB_ICONINFORMATION);
}

void CUninstallApp::_DeletePublicDesktopShortcut() const {
  LogInfo(L"run as admin. try to delete shortcuts from public desktop");
  const std::wstring shortcut = Utils::GetCommonDesktopPath(GetProductName() + L".lnk");
  if (!PathFileExistsW(shortcut.c_str())) return;
  LogInfo(L"delete public desktop icon '%s'", shortcut.c_str());
  DeleteFileW(shortcut.c_str());
}

void CUninstallApp::_InitUninstallLog() {
  // The uninstaller runs from a copy in the temporary folder, so its log goes there too.
  const std::wstring sub = Utils::JoinPath(product_info_.data_dir, kLogSubfolder);
  const std::wstring file_name = product_info_.name_en + L"-uninstaller.log";
  Utils::CWalkedFolder folder;
  const Utils::WalkResult walked = Utils::OpenUserFolder(Utils::UserFolder::kTemp, sub, true, &folder);
  if (walked == Utils::WalkResult::kOpened) {
    OpenLogFile(walked, folder, file_name);
    return;
  }
  const int error = static_cast<int>(GetLastError());
  const std::wstring refused = Utils::JoinPath(Utils::GetTempDirPath(L""), sub);
  // The cause before the paths: a log line's path span is enciphered.
  if (!elevation_->IsRunningAsAdmin()) {
    SayBeforeLog(Utils::FormatString(L"CUninstallApp::Run log folder not opened (%s), no log, error=%d: '%s'",
                                     Utils::DescribeWalkResult(walked), error, refused.c_str()));
    return;
  }
  // An elevated run keeps its log where only administrators write and nothing removes it at
  // the restart, since the work folder and the copy go then: the product's folder in the
  // common application data, one file that every such run appends to. A user may have made
  // a level of it first; then the run's work folder, which only administrators can change
  // either, and the log goes at the restart with that folder.
  const std::wstring common = Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA);
  Utils::CWalkedFolder kept;
  const Utils::WalkResult opened = Utils::OpenAdminOnlyFolder(common, sub, &kept);
  const int kept_error = opened == Utils::WalkResult::kOpened ? 0 : static_cast<int>(GetLastError());
  const std::wstring kept_path = Utils::JoinPath(common, sub);
  std::wstring text;
  std::wstring work;
  if (opened == Utils::WalkResult::kOpened) {
    text = Utils::FormatString(
        L"CUninstallApp::Run log folder not opened (%s), error=%d, log in the administrators' folder: '%s' -> '%s'",
        Utils::DescribeWalkResult(walked), error, refused.c_str(), kept_path.c_str());
  } else {
    work = _WorkFolderPath();
    text = work.empty()
               ? Utils::FormatString(
                     L"CUninstallApp::Run log folder not opened (%s), error=%d, nor the administrators' folder (%s), "
                     L"error=%d, no log: '%s' -> '%s'",
                     Utils::DescribeWalkResult(walked), error, Utils::DescribeWalkResult(opened), kept_error,
                     refused.c_str(), kept_path.c_str())
               : Utils::FormatString(
                     L"CUninstallApp::Run log folder not opened (%s), error=%d, nor the administrators' folder (%s), "
                     L"error=%d, log in the work folder: '%s' -> '%s' -> '%s'",
                     Utils::DescribeWalkResult(walked), error, Utils::DescribeWalkResult(opened), kept_error,
                     refused.c_str(), kept_path.c_str(), work.c_str());
  }
  SayBeforeLog(text);
  if (opened == Utils::WalkResult::kOpened) {
    OpenLogFile(opened, kept, file_name);
  } else if (!work.empty()) {
    OpenLogFile(work, file_name);
    log_in_work_folder_ = true;
  } else {
    return;
  }
  LogWarn(L"%s", text.c_str());
}

std::wstring CUninstallApp::_WorkFolderPath() {
  const std::wstring own = Utils::GetModulePath();
  if (!ProjUtils::IsTempUninstallerPath(own)) {
    if (!work_folder_.get() && !work_folder_.Create(ProjUtils::GetCopyFolderPrefix(copy_name_)))
      return std::wstring();
    return work_folder_.path();
  }
  // The copy runs in the folder its elevated caller made for it, or in one a user made.
  const std::wstring folder = WithoutTrailingBackslash(Utils::GetDirectoryPart(own));
  if (!IsSameFolder(Utils::GetDirectoryPart(folder), Utils::GetSystemTempRoot()) ||
      !Utils::IsFolderGuardedForAdministrators(folder, Utils::FolderGuard::kAdminOnly)) {
    return std::wstring();
  }
  return folder;
}

void CUninstallApp::_DeleteWorkFolderAtRestart(const std::wstring& folder, bool with_log) const {
  const std::wstring log = Utils::JoinPath(folder, product_info_.name_en + L"-uninstaller.log");
  for (const std::wstring& path : {log, WithoutTrailingBackslash(folder)}) {
    if (path == log && (!with_log || !Utils::IsExistingFile(log))) continue;
    if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
      LogWarn(L"CUninstallApp::_DeleteSelfAtRestart '%s' failed, error=%d", path.c_str(), GetLastError());
  }
}

void CUninstallApp::_DeleteSelfAtRestart(const std::wstring& own) const {
  if (!MoveFileExW(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogWarn(L"CUninstallApp::_DeleteSelfAtRestart '%s' failed, error=%d", own.c_str(), GetLastError());
    return;
  }
  if (!ProjUtils::IsTempUninstallerPath(own)) return;
  // The copy's own folder goes after it; Windows removes an emptied folder in that order.
  // Only a folder made for the copy, directly in the system's Temp or in TEMP. A log is
  // written only in the system's Temp, in the folder an elevated run made, and only when
  // the administrators' log folder was refused; in TEMP a file at its name is the user's.
  const std::wstring folder = WithoutTrailingBackslash(Utils::GetDirectoryPart(own));
  const std::wstring parent = Utils::GetDirectoryPart(folder);
  if (IsSameFolder(parent, Utils::GetSystemTempRoot())) {
    _DeleteWorkFolderAtRestart(folder, log_in_work_folder_);
  } else if (IsSameFolder(parent, Utils::GetTempDirPath(L""))) {
    _DeleteWorkFolderAtRestart(folder, false);
  }
}
