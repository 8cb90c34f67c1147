/*
 * Runs the installer's window from its first checks to the end of the process. InitControls
 * applies the per-control attribute overrides, collapses the window and shows a folder. It then
 * either starts a silent install from the command line or queues the start checks: one instance,
 * the installer's own signature, and running product processes. _SetInstallDirUI judges each
 * folder and stores the result in checked_folder_ and folder_usable_, which decide whether Install
 * is enabled; _OnStart checks a typed folder again before handing options_ to a detached worker
 * thread. The worker's reports reach the UI thread through OnProgress, which holds them while a
 * box is open, and lead to the error box, the progress page or the launch of the installed
 * program; each way out ends in _EndProcess.
 */
#include "installer/windows/download_window.h"

#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>

#include <ctime>
#include <thread>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/made_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/system/com_initializer.h"
#include "framework/system/process_finders.h"
#include "framework/system/process_utils.h"
#include "framework/system/system_checks.h"
#include "framework/system/system_handles.h"
#include "framework/system/trust_utils.h"
#include "framework/text/string_utils.h"
#include "installer/engine/install_dir_access.h"
#include "installer/engine/install_utils.h"
#include "installer/engine/run_work_folder.h"
#include "installer/windows/instance_mutex.h"
#include "installer/windows/message_box.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/label.h"
#include "uikit/progress.h"

namespace {

// Client size in layout units: the width is fixed and the height is one of two, depending on
// whether the option rows are shown.
constexpr int kContentWidth = 640;
constexpr int kCollapsedHeight = 400;
constexpr int kExpandedHeight = 460;
// Longest folder, in characters, that _SetInstallDirUI accepts; a longer writable folder gets the
// too-long message.
constexpr size_t kMaxFolderLength = 100;

// Empty unless tests set it, in which case _StartInstallThread falls back to
// InstallUtils::Install; each start copies it into its worker.
CDownloadWindow::InstallRoutine g_install_routine;

COrvelApp& App() { return *COrvelApp::Instance(); }

std::wstring Text(const char* key) { return App().GetText(key); }

// Named only: like any folder, it is made by the checks and the picker as they need it,
// and by the installation.
std::wstring DefaultInstallDir() {
  return ProjUtils::GetDefaultInstallDir(App().GetProductInfo(), App().GetInstallMode());
}

// A typed or picked folder is judged as the installation will judge it before anything is
// made in it; then it is made (with_parents: and the missing levels above it) in the held
// level above and held. False, with nothing made, when it is refused or cannot be made.
bool MakeJudgedFolder(const std::wstring& folder, bool with_parents, Utils::CMadeFolders* made) {
  // A typed folder may be relative, which would be judged against the current directory.
  const int mode = App().GetInstallMode();
  // The checks run in order and stop at the first failure: a relative folder is never judged for
  // its owner, and nothing is created unless the owner check passes.
  return ProjUtils::IsAbsoluteFolder(folder) && IsInstallDirOwnerAccepted(folder, mode) &&
         CreateInstallDir(folder, mode, with_parents, made);
}

// The install folder below a folder the user picked or typed: install_dir_name is
// appended unless the folder already is one (a drive root never is).
std::wstring InstallDirBelow(std::wstring chosen, const std::wstring& install_dir_name) {
  if (chosen.empty() || chosen.back() != L'\\') chosen += L'\\';
  // The trailing backslash is dropped only to find the last part; chosen keeps it.
  const std::wstring trimmed = chosen.substr(0, chosen.size() - 1);
  const size_t separator = trimmed.find_last_of(L'\\');
  const std::wstring last = separator == std::wstring::npos ? trimmed : trimmed.substr(separator + 1);
  if (_wcsicmp(last.c_str(), install_dir_name.c_str()) != 0) chosen += install_dir_name;
  return chosen;
}

// Folders compared as the file system does: in any case, with or without a trailing
// backslash.
bool SameFolder(std::wstring a, std::wstring b) {
  while (!a.empty() && Utils::IsPathSeparator(a.back())) a.pop_back();
  while (!b.empty() && Utils::IsPathSeparator(b.back())) b.pop_back();
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

int CALLBACK OnBrowseEvent(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  // Selects the start folder once the dialog is ready; data points into _PickFolder's start
  // string, which outlives the modal call.
  if (message == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

void CDownloadWindow::SetInstallRoutineForTesting(InstallRoutine routine) { g_install_routine = std::move(routine); }

CDownloadWindow::CDownloadWindow(const UiOverrides& ui_overrides, int ignore_signature, bool disable_task_schedule)
    : CBaseWindow(L"download_window", true), ui_overrides_(ui_overrides), ignore_signature_(ignore_signature) {
  options_.createStartMenuLink = true;
  options_.createStartMenuFolder = false;
  options_.createDesktopLink = true;
  options_.createUninstallEntry = true;
  // A machine task is made unless the caller disabled it; the other values are defaults that
  // OnUICreated or _OnStart overwrite.
  options_.createMachineTask = !disable_task_schedule;
  options_.targetDir.clear();
  options_.alreadyUnpacked = false;
  options_.launchAfterInstall = false;
}

void CDownloadWindow::InitControls() {
  CBaseWindow::InitControls();
  // Overrides are applied before any fitting or sizing below, so overridden attributes also shape
  // the fitted widths; entries with an empty name, no attributes or an unknown control are
  // skipped.
  for (const auto& control : ui_overrides_) {
    if (control.first.empty() || control.second.empty()) continue;
    uikit::CControlUI* target = pm_.FindControl(control.first);
    if (!target) continue;
    for (const auto& attribute : control.second) {
      if (!attribute.first.empty()) target->SetAttribute(attribute.first, attribute.second);
    }
  }
  _FitParentWidth(L"option_switch");
  // Forced so that the collapsed size and row visibility are applied whatever expanded_ holds.
  _SetExpanded(false, true);

  const std::wstring target_dir = App().GetCmdLine().GetString(L"target_dir");
  // A target_dir from the command line is turned into an install folder by MakeInstallDir;
  // otherwise the default folder is shown and checked.
  _SetInstallDirUI(target_dir.empty() ? DefaultInstallDir() : ProjUtils::MakeInstallDir(target_dir));

  if (auto* bar = dynamic_cast<uikit::CProgressUI*>(pm_.FindControl(L"download_progress_bar"))) bar->SetValue(0);
  if (uikit::CControlUI* left = pm_.FindControl(L"download_status_text")) left->SetText(L"");
  if (uikit::CControlUI* right = pm_.FindControl(L"download_progress_text")) right->SetText(L"");
  SetWindowTextW(hwnd_, App().GetProductName().c_str());
  // A silent install skips the start checks and goes straight to the progress page.
  if (OnUICreated()) return;
  // The checks may show boxes: they run once the window is up, before any input of the
  // user reaches it.
  RunInUIThread([this] { _RunStartChecks(); });
}

void CDownloadWindow::_RunStartChecks() {
  // When another installer holds the mutex, this process has already been ended.
  if (!_CheckIsInstallerRunning()) return;
  // The product check runs only if the signature check did not end the process.
  _CheckOwnSignature();
  _CheckRunningProduct();
}

bool CDownloadWindow::OnUICreated() {
  // Needs /S and at least two arguments; __wargv[2] is read as the unpacked version folder, for
  // example C:\Apps\App\1.2.3.
  if (!App().GetCmdLine().Has(L"S") || __argc < 3) return false;
  options_.createStartMenuLink = false;
  options_.createDesktopLink = false;
  std::wstring unpacked = __wargv[2];
  while (!unpacked.empty() && (unpacked.back() == L'\\' || unpacked.back() == L'/')) unpacked.pop_back();
  const size_t separator = unpacked.find_last_of(L"\\/");
  const std::wstring last = separator == std::wstring::npos ? unpacked : unpacked.substr(separator + 1);
  if (!unpacked.empty()) {
    std::wstring main_exe;
    bool from_manifest = false;
    const ProductInfo& info = App().GetProductInfo();
    // The folder counts as unpacked only if its name equals the product version and a main
    // executable is found in it.
    if (last == info.product_version && ProjUtils::GetVersionDirMainExe(unpacked, info, &main_exe, &from_manifest)) {
      options_.alreadyUnpacked = true;
      LogInfo(L"CDownloadWindow::OnUICreated already unzipped to %s", unpacked.c_str());
    }
  }
  // The target is the parent folder with its trailing separator: C:\Apps\App\1.2.3 gives
  // C:\Apps\App\. A bare name gives an empty target, and the window stays on the start page.
  options_.targetDir = separator == std::wstring::npos ? std::wstring() : unpacked.substr(0, separator + 1);
  // An unusable unpacked folder is only logged; the install still goes into its parent, without
  // alreadyUnpacked.
  if (!options_.alreadyUnpacked) LogError(L"CDownloadWindow::OnUICreated, unzipped dir %s not valid", unpacked.c_str());
  if (options_.targetDir.empty()) return false;
  LogInfo(L"CDownloadWindow::OnUICreated, auto install to '%s'", options_.targetDir.c_str());
  _StartInstallThread(options_);
  return true;
}

bool CDownloadWindow::_CheckIsInstallerRunning() {
  LogInfo(L"CheckIsInstallerRunning start");
  const std::wstring name =
      Utils::FormatString(L"Global\\%sInstallerInstanceMutex", App().GetProductInfo().name_en.c_str());
  if (TakeInstanceMutex(name, &instance_mutex_) == InstanceMutexState::kFirst) {
    LogInfo(L"CheckIsInstallerRunning OK");
    return true;
  }
  // When the other instance's window is found it is brought to the front; otherwise a box explains
  // why this one exits.
  if (HWND other = FindMutexOwnerWindow(name.c_str())) {
    LogInfo(L"CheckIsInstallerRunning find wnd:0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(other)));
    SetForegroundWindow(other);
  } else {
    LogInfo(L"CheckIsInstallerRunning ShowRunningPropmtUI");
    _ShowBox(1, Utils::FormatString(Text("Orvel_Installer_AlreadyInstallingNote").c_str(), App().GetProductName().c_str()),
             Text("Orvel_Installer_ExitButton"), L"", 1, true, true);
  }
  LogInfo(L"CheckIsInstallerRunning terminate self");
  _EndProcess();
  return false;
}

void CDownloadWindow::_CheckOwnSignature() {
  if (ignore_signature_) {
    LogInfo(L"ignore signatures");
    return;
  }
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  Utils::SignerName signer;
  const LONG status = Utils::VerifyFileSignature(path, &signer);
  // Accepted when a signer name was read and the status is anything other than a bad digest.
  if (!signer.name.empty() && status != static_cast<LONG>(TRUST_E_BAD_DIGEST)) return;
  LogError(L"signatures error");
  const int result = _ShowBox(1, Text("Orvel_Installer_InvalidSignature"), Text("Orvel_Installer_ExitButton"), L"", 1,
                              true, true);
  // Only the yes answer, whose text is the exit button's, ends the process; any other result lets
  // the installer go on.
  if (result == CMessageBoxV2::kYes) _EndProcess();
}

void CDownloadWindow::_CheckRunningProduct() {
  ProductProcesses found;
  ProjUtils::FindProductProcesses(App().GetProductInfo(), &found, L"");
  LogInfo(L"InstallUtils::Install, find process finish");
  for (const CFoundProcess& p : found.old_install) {
    LogInfo(L"InstallUtils::Install, old running pid=%d, %s", p.pid, p.image_path.c_str());
  }
  for (const CFoundProcess& p : found.running) {
    LogInfo(L"InstallUtils::Install, new running pid=%d, %s", p.pid, p.image_path.c_str());
  }
  // Nothing is asked when no product process was found.
  if (found.old_install.empty() && found.running.empty()) return;
  const std::wstring name = App().GetProductName();
  // When a current process runs, the message names the product twice; when only old-install
  // processes run, it is a fixed text.
  const std::wstring message =
      found.running.empty()
          ? Text("Orvel_Installer_ProgramOpenNoteDefault")
          : Utils::FormatString(Text("Orvel_Installer_ProgramOpenNote").c_str(), name.c_str(), name.c_str());
  const int result = _ShowBox(1, message, Text("Orvel_Installer_InstallNowButton"), Text("Orvel_Installer_LaterButton"),
                              0, true, true);
  // Any answer other than Install now ends the installer.
  if (result != CMessageBoxV2::kYes) {
    LogInfo(L"InstallUtils::Install, user choose abort");
    _EndProcess();
    return;
  }
  LogInfo(L"InstallUtils::Install, user choose kill");
  // Both groups are killed only after the user agreed.
  for (const CFoundProcess& p : found.old_install) Utils::KillOtherProcess(p.pid);
  for (const CFoundProcess& p : found.running) Utils::KillOtherProcess(p.pid);
}

void CDownloadWindow::_FitParentWidth(const wchar_t* name) {
  auto* label = dynamic_cast<uikit::CLabelUI*>(pm_.FindControl(name));
  if (!label || !label->GetParent()) return;
  label->SetAutoCalcWidth(true);
  const SIZE size = label->EstimateSize(SIZE{0, 0});
  // EstimateSize is in scaled pixels and Unscale turns it back into layout units: 150 pixels at
  // 150% become 100, and the parent gets 102.
  label->GetParent()->SetFixedWidth(pm_.Unscale(size.cx) + 2);
}

void CDownloadWindow::_SetExpanded(bool expanded, bool force) {
  // force applies the state again even when it is unchanged, as at start or after a DPI change
  // that left the window at the wrong size.
  if (expanded == expanded_ && !force) return;
  expanded_ = expanded;
  const wchar_t* rows[] = {L"path_area", L"error_area", L"desktop_shortcuts"};
  if (expanded) {
    ResizeClient(kContentWidth, kExpandedHeight);
    // The checkbox text is set and fitted each time the options are shown.
    if (uikit::CControlUI* check = pm_.FindControl(L"desktop_shortcuts_check")) {
      check->SetText(Text("Orvel_Installer_CreateDesktopShortcut"));
      _FitParentWidth(L"desktop_shortcuts_check");
    }
  } else {
    ResizeClient(kContentWidth, kCollapsedHeight);
  }
  for (const wchar_t* row : rows) {
    if (uikit::CControlUI* control = pm_.FindControl(row)) control->SetVisible(expanded);
  }
  // The placeholder takes the place of the rows in the collapsed layout.
  if (uikit::CControlUI* holder = pm_.FindControl(L"place_holder")) holder->SetVisible(!expanded);
}

void CDownloadWindow::_SetInstallDirUI(const std::wstring& folder) {
  checked_folder_ = folder;
  // The verdict is reset first, so an exception below leaves it false and the controls as they
  // were.
  folder_usable_ = false;
  if (uikit::CControlUI* path = pm_.FindControl(L"path_text")) path->SetText(folder);
  LogInfo(L"init name png. language:%s product:%s", App().GetLanguage().c_str(),
          App().GetProductInfo().product_key.c_str());
  if (App().GetCmdLine().Has(L"disable_desktop_shortcuts")) {
    if (auto* check = dynamic_cast<uikit::COptionUI*>(pm_.FindControl(L"desktop_shortcuts_check"))) {
      check->Selected(false);
    }
  }
  // Made for the write test and gone again at the end of the checks: one level only, but
  // the default folder with its own missing parent (the product's folder per user), as
  // the installation makes it.
  Utils::CMadeFolders made;
  // When the folder is refused or cannot be made, there is false, and the folder counts as not
  // writable unless the space check fires first.
  const bool there = MakeJudgedFolder(folder, SameFolder(folder, DefaultInstallDir()), &made);
  uikit::CControlUI* error_text = pm_.FindControl(L"error_text");
  uikit::CControlUI* start = pm_.FindControl(L"start_install");
  uikit::CControlUI* option_switch = pm_.FindControl(L"option_switch");
  // Shows the message, expands the window so the message row is visible, and disables Install and
  // the options switch until another folder passes.
  auto refuse = [&](const char* key) {
    if (error_text) {
      error_text->SetText(Text(key));
      error_text->SetVisible(true);
    }
    _SetExpanded(true, false);
    if (start) start->SetEnabled(false);
    if (option_switch) option_switch->SetEnabled(false);
  };
  try {
    // A machine-wide folder that someone else owns counts as one without permission.
    const bool writable = there && Utils::IsDirectoryWritable(made.folder());
    double free_mb = 0;
    // When the free space cannot be read, the space check is skipped and the writable and length
    // checks decide.
    const bool have_free = Utils::GetDiskFreeMB(folder, &free_mb);
    const int length = static_cast<int>(folder.size());
    // Order of verdicts: too little space, then writable and short enough, then writable but too
    // long, then not writable. A writable folder of 120 characters gets the too-long message.
    if (have_free && free_mb < App().GetProductInfo().required_disk_space_mb) {
      LogError(L"dir free size:%.2f MB", free_mb);
      refuse("Orvel_Installer_NoSpaceDiskError");
    } else if (writable && folder.size() <= kMaxFolderLength) {
      if (error_text) error_text->SetVisible(false);
      if (start) start->SetEnabled(true);
      if (option_switch) option_switch->SetEnabled(true);
      folder_usable_ = true;
    } else if (writable) {
      LogError(L"dir writable:%d, dir len:%d", 1, length);
      refuse("Orvel_Installer_FolderPathTooLong");
    } else {
      LogError(L"dir writable:%d, dir len:%d", 0, length);
      refuse("Orvel_Installer_FolderNotWritable");
    }
  } catch (...) {
    LogError(L"CDownloadWindow::_SetInstallDirUI, exception");
  }
  // Runs on every path, including after an exception.
  made.RemoveEmpty();
}

void CDownloadWindow::_PickFolder() {
  const ProductInfo& info = App().GetProductInfo();
  uikit::CControlUI* path_text = pm_.FindControl(L"path_text");
  const std::wstring current = path_text ? path_text->GetText() : std::wstring();
  // The picker starts at whatever the path box shows, which may be typed text that was never
  // checked.
  std::wstring start = current.empty() ? DefaultInstallDir() : current;
  // What is made here for the picker to open at goes when the picker closes; a folder that
  // would be refused gets nothing made, and the picker opens at the default one.
  Utils::CMadeFolders made;
  const auto open_at = [&made](const std::wstring& folder) {
    return Utils::IsExistingDirectory(folder) || MakeJudgedFolder(folder, true, &made);
  };
  // If the start folder neither exists nor can be made, the picker opens at the default folder,
  // which is made with its parents if it is missing.
  if (!open_at(start)) {
    start = DefaultInstallDir();
    open_at(start);
  }
  // Receives the chosen item's display name, which is never read.
  std::vector<wchar_t> display(2049);
  const std::wstring title =
      Utils::FormatString(Text("Orvel_Installer_WhatFolderInstall").c_str(), App().GetProductName().c_str());
  BROWSEINFOW browse = {};
  browse.hwndOwner = hwnd_;
  browse.pszDisplayName = display.data();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = 0x4B;
  browse.lpfn = OnBrowseEvent;
  browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  std::wstring picked;
  if (chosen) {
    std::vector<wchar_t> path(MAX_PATH * 2);
    // An item with no file system path leaves picked empty.
    if (SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT)) {
      picked = path.data();
    }
    // The returned ID list belongs to the caller and is freed with CoTaskMemFree.
    CoTaskMemFree(chosen);
  }
  // Done before _SetInstallDirUI runs its own checks on the picked folder.
  made.RemoveEmpty();
  // Cancel, an item with no path, or the same text as shown (case ignored) changes nothing.
  if (picked.empty() || _wcsicmp(picked.c_str(), current.c_str()) == 0) return;
  // A picked C:\Apps becomes C:\Apps\App and is checked; picking an App folder itself keeps that
  // folder.
  _SetInstallDirUI(InstallDirBelow(picked, info.install_dir_name));
}

void CDownloadWindow::_OnStart() {
  // A configuration may leave the folder editable: a typed folder is taken as a picked
  // one is, and checked before anything is installed there.
  if (uikit::CControlUI* path_text = pm_.FindControl(L"path_text")) {
    const std::wstring typed = path_text->GetText();
    // Text naming the checked folder, in any case and with or without a trailing backslash, is not
    // checked again.
    if (!SameFolder(typed, checked_folder_)) {
      _SetInstallDirUI(InstallDirBelow(typed, App().GetProductInfo().install_dir_name));
    }
  }
  // When the folder fails its checks, the window stays on the start page with the message shown.
  if (!folder_usable_) return;
  App().SetInstallStage(kStageClickInstall);
  auto* check = dynamic_cast<uikit::COptionUI*>(pm_.FindControl(L"desktop_shortcuts_check"));
  // Without the checkbox, the desktop link is made.
  options_.createDesktopLink = check ? check->IsSelected() : true;
  // The checked folder is used rather than the raw text, so the install goes where the checks were
  // made.
  options_.targetDir = checked_folder_;
  options_.launchAfterInstall = false;
  _StartInstallThread(options_);
}

void CDownloadWindow::_OnFolderTyped(const std::wstring& typed) {
  // Another folder is checked when Install is clicked; the one checked last keeps its
  // verdict, however it is typed.
  const bool checked = SameFolder(typed, checked_folder_) ||
                       SameFolder(InstallDirBelow(typed, App().GetProductInfo().install_dir_name), checked_folder_);
  // Text that leads to the last checked folder brings back its verdict; for example, typing
  // C:\Apps after C:\Apps\App was checked. Any other text enables the controls so that Install can
  // start a new check.
  const bool enable = checked ? folder_usable_ : true;
  for (const wchar_t* control : {L"start_install", L"option_switch"}) {
    if (uikit::CControlUI* found = pm_.FindControl(control)) found->SetEnabled(enable);
  }
}

void CDownloadWindow::_StartInstallThread(const InstallOptions& options) {
  // The progress page is shown before the worker starts.
  _ShowProgressPage();
  LogInfo(L"CDownloadWindow::_StartInstallThread install to %s", options.targetDir.c_str());
  // The routine is copied now, so later changes do not reach a running worker.
  InstallRoutine routine = g_install_routine;
  if (!routine) {
    routine = [](InstallOptions o, ProgressCallback c) { return InstallUtils::Install(std::move(o), std::move(c)); };
  }
  // The process ends by TerminateProcess: the worker is never joined. An event it reports
  // once the monitoring client is released is refused, not sent.
  std::thread([this, options, routine] {
    // COM stays initialized on the worker thread for the whole install routine.
    CComInitializer com;
    // Each report goes through OnProgress; the routine's return value is not used.
    routine(options, [this](int code, const std::wstring& message) { OnProgress(code, message); });
  }).detach();
}

void CDownloadWindow::OnProgress(int progress, const std::wstring& message) {
  if (!IsInUIThread()) {
    while (open_box_.load()) Sleep(10);
    // Called again on the UI thread with copies of both values.
    RunInUIThread([this, progress, message] { OnProgress(progress, message); });
    return;
  }
  // A negative value is an error code: the failure path shows its text and ends the process.
  if (progress < 0) {
    Install(progress, message);
    return;
  }
  // Values from 0 to 100 move the bar, and 100 and above mean success, with message as the
  // launcher path; 100 fills the bar and schedules the launch.
  if (progress <= 100) {
    if (auto* bar = dynamic_cast<uikit::CProgressUI*>(pm_.FindControl(L"download_progress_bar"))) {
      bar->SetValue(progress);
    }
  }
  if (progress >= 100) _OnInstallSuccess(message);
  // The status texts are refreshed on every report, including the successful one.
  _UpdateStatusTexts();
}

void CDownloadWindow::Install(int code, const std::wstring& message) {
  LogError(L"CDownloadWindow::Install failed, %s", message.c_str());
  // The code picks the shown text; message is only logged.
  _ShowBox(1, App().GetErrorText(code), Text("Orvel_Installer_ExitButton"), L"", 1, true, true);
  _EndProcess();
}

void CDownloadWindow::_OnInstallSuccess(const std::wstring& launcher_path) {
  LogInfo(L"CDownloadWindow::_OnInstallSuccess, launch %s", launcher_path.c_str());
  // The launch runs 200 ms later from a timer on the UI thread, and the process ends inside it.
  SetTimeout(200, [this, launcher_path] { _LaunchAgentAndQuit(launcher_path); });
}

void CDownloadWindow::_LaunchAgentAndQuit(const std::wstring& launcher_path) {
  LogInfo(L"_LaunchAgentAndQuit, launch '%s'", launcher_path.c_str());
  // An elevated installer starts the program as the desktop user; otherwise the shell opens it
  // with the same argument.
  if (Utils::IsRunningAsAdmin()) {
    LogInfo(L"Launch desktop user --registry-web-browser");
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    const std::wstring command = Utils::FormatString(L"\"%s\" --registry-web-browser", launcher_path.c_str());
    if (Utils::CreateProcessAsDesktopUser(launcher_path, command, L"", &startup, &process)) {
      // Both handles are closed at once; the installer does not wait for the program.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  } else {
    LogInfo(L"open launch --registry-web-browser");
    ShellExecuteW(nullptr, L"open", launcher_path.c_str(), L"--registry-web-browser", nullptr, SW_SHOW);
  }
  // The process ends whether or not the launch succeeded.
  _EndProcess();
}

void CDownloadWindow::Close() {
  const int result = _ShowBox(0, Text("Orvel_Installer_ExistStopsInstallDesc"),
                              Text("Orvel_Installer_ContinueInstallButton"), Text("Orvel_Installer_ExitButton"), 0,
                              false, false);
  // Only the exit answer ends the installer; any other result keeps installing.
  if (result != CMessageBoxV2::kNo) return;
  App().SetInstallStage(kStageInstallCanceled);
  // The stage is recorded as canceled first, then the process ends 200 ms later from a timer.
  SetTimeout(200, [this] { _EndProcess(); });
}

int CDownloadWindow::_ShowBox(int type, const std::wstring& message, const std::wstring& yes, const std::wstring& no,
                              int hidden_button, bool cover, bool topmost) {
  auto* box = new CMessageBoxV2(type, L"", true);
  box->SetMessage(message);
  box->SetYesText(yes);
  box->SetNoText(no);
  box->SetHiddenButton(hidden_button);
  // Publishing the box makes OnProgress on the worker thread wait until the box closes.
  open_box_.store(box);
  const int result = box->ShowModal(cover ? &pm_ : nullptr, hwnd_, topmost);
  open_box_.store(nullptr);
  return result;
}

void CDownloadWindow::_EndProcess() {
  // Gone from the screen first: the monitoring client's release may wait for the upload
  // on the wire, and nobody should wait on a window that no longer answers.
  ShowWindow(false);
  // The process ends here, not through CInstallApp::Run: the elevated run's work folder
  // goes now (what an install still holds stays for the next elevated run to remove).
  InstallUtils::EndRunWorkDir();
  // Exit code 0 on every path, including failure and cancel.
  COrvelApp::EndProcess(0);
}

LRESULT CDownloadWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Both timers are handled here, and each message still goes on to the base class.
  if (message == WM_TIMER && wparam == kSlideTimerId) _NextSlide();
  else if (message == WM_TIMER && wparam == kAnimationTimerId) _AnimationStep();
  return CBaseWindow::HandleMessage(message, wparam, lparam);
}

LRESULT CDownloadWindow::OnDPIChanged(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  // kFrame is taken off before unscaling, so the sizes are compared in layout units against the
  // fixed ones.
  const int width = pm_.Unscale(rc.right - rc.left - kFrame);
  const int height = pm_.Unscale(rc.bottom - rc.top - kFrame);
  // Any size other than the fixed width with one of the two heights is reset to the size of the
  // current state.
  if (width != kContentWidth || (height != kCollapsedHeight && height != kExpandedHeight)) {
    _SetExpanded(expanded_, true);
  }
  const LRESULT result = CBaseWindow::OnDPIChanged(message, wparam, lparam, handled);
  // Text widths do not follow the scale exactly: the fitted labels are fitted again at
  // the new one, or their last letters are cut.
  _FitParentWidth(L"option_switch");
  if (expanded_) _FitParentWidth(L"desktop_shortcuts_check");
  return result;
}

LRESULT CDownloadWindow::OnWindowPosChanging(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Every position change is marked handled and returns 0 without reaching the base class.
  handled = TRUE;
  return 0;
}

void CDownloadWindow::Notify(uikit::TNotifyUI& msg) {
  if (msg.sender) {
    const std::wstring& name = msg.sender->GetName();
    // Dispatched by type and sender name; every notification then reaches the base class as well.
    if (msg.type == L"click" && name == L"start_install") _OnStart();
    else if (msg.type == L"click" && name == L"select_path") _PickFolder();
    else if (msg.type == L"textchanged" && name == L"path_text") _OnFolderTyped(msg.sender->GetText());
    else if (msg.type == L"selectchanged" && name == L"option_switch") {
      if (auto* option = dynamic_cast<uikit::COptionUI*>(msg.sender)) _SetExpanded(option->IsSelected(), false);
    } else if (msg.type == L"click") {
      if (const std::wstring* index = msg.sender->GetCustomAttribute(L"slide_image_index")) {
        // Dots carry their index as text; wcstol gives 0 for unreadable text, and _GoToSlide drops
        // an index that is out of range or already current.
        _GoToSlide(static_cast<int>(wcstol(index->c_str(), nullptr, 10)));
      }
    }
  }
  CBaseWindow::Notify(msg);
}
