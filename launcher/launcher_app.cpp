/*
 * Starts the product's main executable from the launcher's folder, or runs the upkeep command the
 * switches choose: an update run, a task schedule rebuild or the uninstaller. Run parses the
 * switches, strips compatibility layers, and loads the config, the log and the texts before
 * choosing the road. On the start road, _LaunchExe finds the executable and moves the wanted
 * version directory into place. It also fills version_dir_name_, main_exe_dir_ and from_backup_,
 * which the ini write, the pin redirection and the old-directory cleanup then read. Log lines and
 * report lines stay held until _ReleaseHeldWork writes them: before any message box, after the
 * process is created, and at Run's return.
 */
#include "launcher/launcher_app.h"

#include <shellapi.h>

#include <vector>

#include "framework/files/data_dir_files.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/install/install_locations.h"
#include "framework/install/unpack_marker.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/update_task.h"
#include "framework/system/com_initializer.h"
#include "framework/system/process_finders.h"
#include "framework/system/process_utils.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "framework/text/time_utils.h"
#include "launcher/compat_layers.h"
#include "launcher/launcher_command.h"
#include "launcher/old_data_dir.h"
#include "launcher/old_version_dirs.h"
#include "launcher/pinned_shortcuts.h"
#include "launcher/task_schedule_command.h"
#include "launcher/trusted_publishers.h"
#include "launcher/update_runner.h"

namespace {

// The one live instance: set by the constructor and cleared by the destructor. Instance returns
// it, or null outside that span.
CLauncherApp* g_launcher_app = nullptr;

// Resource ids passed to _InitConfigInfo and _InitLanguage.
constexpr int kConfigResourceId = 104;
constexpr int kTextsResourceId = 110;
// An update program younger than this is taken to be still replacing files.
constexpr int64_t kUpdateRunningSeconds = 30;
// Passed to the process finder, and checked again against each found exe name in _IsUpdateRunning.
constexpr wchar_t kUpdateExePrefix[] = L"update";
// Relative to data_dir_. When this file exists, the start road stops after the ini write and
// leaves pins and old directories alone.
constexpr wchar_t kUpdateMarker[] = L"update\\update.task";
// Joined to the user's AppData path in _RedirectPinnedTaskbarShortcuts.
constexpr wchar_t kPinFolder[] = L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";

// Any readable attributes count, so directories count as existing too; a failed attribute read
// counts as absent.
bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The ini is rewritten only when the name really changed; ASCII letters fold.
bool SameIniBytes(const std::string& a, const std::string& b) {
  // Texts of different lengths can never fold equal, so the byte loop is skipped. For example,
  // "v1" against "V1" compares equal, while "v1" against "v10" stops here.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which would be undefined.
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The install directory of the machine-wide product record: HKLM, which only
// administrators can write.
std::wstring MachineInstallDir(const ProductInfo& info) {
  const int kAllUsers = 2;
  return ProjUtils::ReadInstallDirFromRegistry(info, kAllUsers, false);
}

}  // namespace

// A later-constructed launcher replaces the pointer, and any destructor clears it.
CLauncherApp::CLauncherApp() { g_launcher_app = this; }

CLauncherApp::~CLauncherApp() { g_launcher_app = nullptr; }

CLauncherApp* CLauncherApp::Instance() { return g_launcher_app; }

// Returns -2 when the config fails, -1 when the log fails and -3 when the texts fail. It returns
// kRunRefused for a repeated command switch; otherwise it returns the chosen road's result.
int CLauncherApp::Run(const std::wstring& command_line) {
  // Whatever is still held is written before the launcher ends, whichever way it returns.
  struct CReleaseAtReturn {
    CLauncherApp* app;
    // _ReleaseHeldWork empties held_reports_ after writing them, so this final call writes no
    // report a second time.
    ~CReleaseAtReturn() { app->_ReleaseHeldWork(); }
  } release_at_return{this};

  // Parsed first, because the compat switch just below is read from it.
  command_line_.Parse(command_line);
  exe_path_ = Utils::GetModulePath();
  launcher_dir_ = Utils::GetDirectoryPart(exe_path_);

  // Runs before the log is set up. The ignore_remove_compat_flag switch skips only the layer
  // strip, not SuppressCompatAssistant.
  SuppressCompatAssistant();
  if (!command_line_.Has(L"ignore_remove_compat_flag")) {
    _RemoveAppCompatFlagsEntry(exe_path_);
  }
  SetLogTag(L"launcher");
  if (command_line_.Has(L"disallow_encode_log")) SetLogEncodeDisabled(true);
  // Loads product_info_, which data_dir_ and the log folder below are built from, so it must come
  // first.
  if (!_InitConfigInfo(kConfigResourceId)) return -2;
  // Made, with the log's folder, by the folder walk: the runner writes there elevated. The
  // walk and the file wait for the release: on the start road, until the application runs.
  data_dir_ = Utils::EnsureTrailingBackslash(Utils::GetLocalAppDataPath(product_info_.data_dir));
  if (!InitLogAtRelease(Utils::UserFolder::kLocal, product_info_.data_dir, L"launcher", true)) return -1;
  if (!_InitLanguage(kTextsResourceId)) return -3;

  // Kept unparsed, because _LaunchExe forwards it whole to the application and _AddTaskSchedule
  // passes it on.
  raw_command_line_ = command_line;
  // Only the count is logged here; _ReportPositionalArguments logs each value as a kind or as "*".
  LogInfo(L"CmdLine size is %d", static_cast<int>(command_line_.positional().size()));
  _ReportPositionalArguments();

  command_ = command_line_.GetString(L"command");
  const LauncherCommand choice = ChooseLauncherCommand(command_line_);
  if (choice == LauncherCommand::kRefused) {
    LogError(L"CLauncherApp::Run switch command given %d times, refused",
             command_line_.Count(L"command"));
    return kRunRefused;
  }
  // The start road keeps lines held until the process starts. The commands below release them at
  // once.
  if (choice == LauncherCommand::kStart) return _RunStartRoad();
  // A command writes its lines as it goes: the runner may wait long for its program.
  _ReleaseHeldWork();
  // COM stays initialized for the rest of the chosen command, until com is destroyed at return.
  CComInitializer com;
  if (choice == LauncherCommand::kRunUpdate) {
    // The result goes into the update report with the product version, whatever that result is.
    const int result = _RunUpdate();
    ProjUtils::AppendUpdateReport(product_info_.data_dir, "update_launcher_run_task", "", "version",
                                  product_info_.product_version_utf8, "ret",
                                  std::to_string(result));
    return result;
  }
  if (choice == LauncherCommand::kRebuildTaskSchedule) return _AddTaskSchedule();
  // Every choice not handled above runs the uninstaller.
  return _RunUninstaller();
}

// Each positional argument that names an existing path is logged by kind and queued as a report
// line. Others are logged as "*", so their text does not reach the log.
void CLauncherApp::_ReportPositionalArguments() {
  const size_t count = command_line_.positional().size();
  for (size_t i = 0; i < count; ++i) {
    std::wstring arg = command_line_.GetPositional(i);
    // Surrounding quotes are stripped before the path test. A lone quote character matches both
    // front and back with size 1 and becomes empty, which then counts as no path.
    if (!arg.empty() && arg.front() == L'"' && arg.back() == L'"') {
      arg = arg.size() < 2 ? std::wstring() : arg.substr(1, arg.size() - 2);
    }
    const int index = static_cast<int>(i);
    // Empty text is not looked up, so it takes the "*" branch.
    const DWORD attributes = arg.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(arg.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Arguments are handed to the application, and may carry its tokens.
      LogInfo(L"CmdLine[%d]:%s", index, L"*");
      continue;
    }
    const char* kind;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = "dir";
      LogInfo(L"CmdLine[%d] is dir path", index);
    } else if (Utils::EndsWith(Utils::ToLower(arg), L".lnk")) {
      kind = "lnk";
      LogInfo(L"CmdLine[%d] is lnk path", index);
    } else {
      kind = "file";
      LogInfo(L"CmdLine[%d] is other path", index);
    }
    // Held rather than written, so the data directory is untouched until _ReleaseHeldWork. The
    // line carries only the kind, not the path.
    held_reports_.push_back(ProjUtils::MakeUpdateReportLine("update_launcher_drag_file", "", "file_ex", kind, "", ""));
  }
}

// Writes the held log lines, then the held report lines in their order, and empties the report
// queue.
void CLauncherApp::_ReleaseHeldWork() {
  ReleaseLogLines();
  for (const std::string& line : held_reports_) ProjUtils::AppendUpdateReportLine(product_info_.data_dir, line);
  held_reports_.clear();
}

// Returns -11 when an update looks to be replacing files, -4 when the launch fails, and 0 once the
// application runs. Failures in the later tidying do not change that result.
int CLauncherApp::_RunStartRoad() {
  // The lines and reports of the way to the start are held since the log was asked for:
  // they are written once the application runs, or before a box waits for the user.
  if (_IsUpdateRunning(data_dir_)) return -11;
  // Checked before the launch, so the branch below follows the state the launcher saw at start.
  const bool update_marker = PathExists(Utils::JoinPath(data_dir_, kUpdateMarker));
  if (!_LaunchExe(raw_command_line_)) return -4;
  // Nothing before the start needs COM; the pins' shortcuts do.
  CComInitializer com;
  // from_backup_ is set inside _LaunchExe, so this test must come after it.
  if (from_backup_) {
    // The installer's next run puts a version back; until then the ini keeps naming the
    // version directory, and nothing there is tidied.
    LogInfo(L"update unfinished, leave version directories as they are.");
    return 0;
  }
  // Written even when the update marker exists; only the pins and the old directories wait.
  _WriteVersionIni();
  if (update_marker) {
    LogInfo(L"update task exist.");
    return 0;
  }
  // Both steps read fields that _LaunchExe filled: main_exe_dir_ for the pins, and
  // version_dir_name_ for the directory cleanup.
  _RedirectPinnedTaskbarShortcuts();
  _DeleteOldVersionDirs();
  return 0;
}

// The update-launch-time switch skips the check. Otherwise, any update-named process in the
// launcher or data directory younger than kUpdateRunningSeconds blocks the start. Processes that
// cannot be opened or timed are passed over.
bool CLauncherApp::_IsUpdateRunning(const std::wstring& data_dir) {
  if (command_line_.Has(L"update-launch-time")) {
    LogInfo(L"skip update check");
    return false;
  }
  std::vector<CFoundProcess> processes;
  Utils::FindProcessesInDirectories({launcher_dir_, data_dir}, &processes, kUpdateExePrefix);
  for (const CFoundProcess& process : processes) {
    if (!Utils::StartsWith(process.exe_name, kUpdateExePrefix)) continue;
    LogWarn(L"update running pid=%d, %s", static_cast<int>(process.pid), process.image_path.c_str());
    CScopedKernelHandle handle(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.pid));
    if (!handle.valid()) continue;
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(handle.get(), &created, &exited, &kernel, &user)) continue;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Age in whole seconds from creation to now. For example, a process created 12 seconds ago
    // gives 12 < 30, so true is returned and the start road gives -11.
    const int64_t age = Utils::FileTimeToUnixTime(now) - Utils::FileTimeToUnixTime(created);
    LogInfo(L"update running time=%d", static_cast<int>(age));
    if (age < kUpdateRunningSeconds) return true;
  }
  return false;
}

// Returns false, after showing a box, when no main executable is found or CreateProcessW fails. On
// success both handles are closed at once, so the launcher does not wait for the application.
bool CLauncherApp::_LaunchExe(const std::wstring& command_line) {
  // "/debugbreak" anywhere in the text shows this process id in a box and waits for it to close.
  // Held work is written first, since the box can wait indefinitely.
  if (command_line.find(L"/debugbreak") != std::wstring::npos) {
    _ReleaseHeldWork();
    MessageBoxW(nullptr, Utils::GetCurrentProcessIdString().c_str(), nullptr, MB_OK);
  }
  // Taken before the search and the renames, and passed to the application as --start_time, so
  // that span includes the launcher's own work.
  const int64_t start_time = Utils::GetCurrentTimeMs();
  bool from_manifest = false;
  // Fills version_dir_name_ and main_exe_path_. from_manifest reports whether the path came from a
  // manifest.
  if (!ProjUtils::FindMainExe(product_info_, launcher_dir_, &version_dir_name_, &main_exe_path_,
                              &from_manifest)) {
    LogError(L"CLauncherApp::_LaunchExe, can't found main exe");
    _ReleaseHeldWork();
    MessageBoxW(nullptr, L"Can't find main exe file", nullptr, MB_ICONWARNING);
    return false;
  }
  LogInfo(L"CLauncherApp::_LaunchExe, found exe '%s'", main_exe_path_.c_str());
  // True only when the found directory carries the backup name of the configured version
  // directory, compared case-insensitively. An empty configured name never counts as a backup.
  from_backup_ = !product_info_.version_dir_name.empty() &&
                 _wcsicmp(version_dir_name_.c_str(),
                          ProjUtils::BackupVersionDirName(product_info_.version_dir_name).c_str()) == 0;
  // The backup stays where the installer left it, and as it is, until its next run.
  if (!from_backup_) {
    _SwitchVersionDir(&main_exe_path_, &version_dir_name_);
    // Only a find that did not come from a manifest is renamed to the configured file name.
    if (!from_manifest) main_exe_path_ = _RenameMainExe(main_exe_path_);
  }
  // Taken after any moves, so it names the final folder; the new process starts in it.
  main_exe_dir_ = Utils::GetDirectoryPart(main_exe_path_);

  const unsigned long long start = static_cast<unsigned long long>(start_time);
  // The full command line goes to the application, but the log line below puts "*" in its place.
  std::wstring app_command_line = Utils::FormatLongString(
      L"\"%s\" %s --start_time=%llu", main_exe_path_.c_str(), command_line.c_str(), start);
  LogInfo(L"Launch app cmdline=%s",
          Utils::FormatLongString(L"\"%s\" * --start_time=%llu", main_exe_path_.c_str(), start).c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The application name is null, so the quoted path at the front of app_command_line picks the
  // program. The buffer must be writable, because CreateProcessW may change it; no handles are
  // inherited.
  const BOOL started = CreateProcessW(nullptr, &app_command_line[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, main_exe_dir_.c_str(), &startup, &info);
  // Read at once, before _ReleaseHeldWork's own calls can overwrite the last error.
  const DWORD error = GetLastError();
  _ReleaseHeldWork();
  if (!started) {
    LogError(L"CreateProcessW failed, error=%d", static_cast<int>(error));
    _ShowLaunchError(Utils::FormatString(L"Launch process '%s'", main_exe_path_.c_str()), error);
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

// Gives the found version directory the configured name. For example, with found "a" and wanted
// "b", an existing "b" is first moved aside under an old-version name. Then "a" is renamed to "b",
// and main_exe is re-pointed inside it. Any failed move leaves both outputs as they were.
void CLauncherApp::_SwitchVersionDir(std::wstring* main_exe, std::wstring* version_dir_name) {
  const std::wstring& wanted = product_info_.version_dir_name;
  if (_wcsicmp(version_dir_name->c_str(), wanted.c_str()) == 0) return;
  const std::wstring target = Utils::JoinPath(launcher_dir_, wanted);
  if (HoldsUnpackMarker(target)) {
    // An update began unpacking since the look for the executable: its tree stays.
    LogWarn(L"%s is not unpacked whole, start from %s", target.c_str(), version_dir_name->c_str());
    return;
  }
  if (PathExists(target)) {
    const std::wstring aside =
        Utils::JoinPath(launcher_dir_, LauncherUpkeep::MakeOldVersionDirName(wanted));
    LogInfo(L"Rename %s to %s", target.c_str(), aside.c_str());
    if (!MoveFileW(target.c_str(), aside.c_str())) {
      LogError(L"Rename %s to %s failed, error=%d", target.c_str(), aside.c_str(), GetLastError());
    }
  }
  // Still present when the move aside failed; the found directory is then launched where it is.
  if (PathExists(target)) return;
  const std::wstring found = Utils::JoinPath(launcher_dir_, *version_dir_name);
  LogInfo(L"Rename %s to %s", found.c_str(), target.c_str());
  if (!MoveFileW(found.c_str(), target.c_str())) {
    LogError(L"Rename %s to %s failed, error=%d", found.c_str(), target.c_str(), GetLastError());
    return;
  }
  *version_dir_name = wanted;
  *main_exe = Utils::JoinPath(target, Utils::GetFileNamePart(*main_exe, true));
}

// Returns expected when the name already matches case-insensitively or the move succeeds.
// Otherwise it returns the old path unchanged.
std::wstring CLauncherApp::_RenameMainExe(const std::wstring& main_exe) {
  const std::wstring expected =
      Utils::JoinPath(Utils::GetDirectoryPart(main_exe), product_info_.exe_file_name);
  if (_wcsicmp(Utils::GetFileNamePart(main_exe, true).c_str(), product_info_.exe_file_name.c_str()) == 0) {
    return expected;
  }
  LogInfo(L"CLauncherApp::_RenameMainExe rename main exe '%s' to '%s", main_exe.c_str(),
          expected.c_str());
  // MOVEFILE_WRITE_THROUGH returns only after the move is flushed to disk. Without
  // MOVEFILE_REPLACE_EXISTING, the move fails if expected already exists.
  if (!MoveFileExW(main_exe.c_str(), expected.c_str(), MOVEFILE_WRITE_THROUGH)) {
    LogError(L"CLauncherApp::_RenameMainExe failed, MoveFileExW '%s'->'%s' failed, error=%d",
             main_exe.c_str(), expected.c_str(), GetLastError());
    return main_exe;
  }
  return expected;
}

// The ini holds only the version directory name, as UTF-8 with no line end. old_bytes starts
// empty; if the read leaves it empty, any non-empty name differs and the file is written.
void CLauncherApp::_WriteVersionIni() {
  const std::wstring path = Utils::JoinPath(launcher_dir_, ProjUtils::kLauncherIniName);
  std::string old_bytes;
  Utils::ReadFileToString(path, &old_bytes);
  const std::string new_bytes = Utils::WideToUtf8(version_dir_name_);
  if (SameIniBytes(old_bytes, new_bytes)) {
    LogInfo(L"Mivo.ini no change");
    return;
  }
  LogInfo(L"Write '%s' to Mivo.ini", version_dir_name_.c_str());
  // A short write is only logged; the application has already been started.
  if (Utils::WriteStringToFile(path, new_bytes, false) != static_cast<int>(new_bytes.size())) {
    LogError(L"Write '%s' fail, error=%d", path.c_str(), GetLastError());
  }
}

// Keeps the plain "failed unknown error" text when error is 0 or the system has no message for it.
void CLauncherApp::_ShowLaunchError(const std::wstring& what, DWORD error) {
  std::wstring text = what + L" failed unknown error";
  wchar_t* system_text = nullptr;
  if (error != 0 &&
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                         FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, error, 0x400, reinterpret_cast<wchar_t*>(&system_text), 0, nullptr) &&
      system_text) {
    text = Utils::FormatString(L"%s failed, error=%d, %s", what.c_str(), static_cast<int>(error),
                               system_text);
  }
  // The buffer comes from FORMAT_MESSAGE_ALLOCATE_BUFFER, so it is released with LocalFree
  // whenever the call set it.
  if (system_text) LocalFree(system_text);
  MessageBoxW(nullptr, text.c_str(), L"Failed", MB_ICONWARNING);
}

bool CLauncherApp::_RemoveAppCompatFlagsEntry(const std::wstring& exe_path) {
  return LauncherUpkeep::RemoveAppCompatFlagsEntry(exe_path);
}

void CLauncherApp::_RedirectPinnedTaskbarShortcuts() {
  // The taskbar app id defaults from the product key only when none is set yet.
  if (taskbar_app_id_.empty()) taskbar_app_id_ = L"com.electron." + product_info_.product_key;
  LauncherUpkeep::PinRedirect redirect;
  // Pins are re-pointed at the launcher, with the main executable's folder as their working
  // directory.
  redirect.pin_folder = Utils::GetAppDataPath(kPinFolder);
  redirect.launcher_path = exe_path_;
  redirect.install_dir = launcher_dir_;
  redirect.app_id = taskbar_app_id_;
  redirect.working_dir = main_exe_dir_;
  LauncherUpkeep::RedirectPinnedTaskbarShortcuts(redirect);
}

void CLauncherApp::_DeleteOldDataDir() { LauncherUpkeep::DeleteOldDataDir(product_info_.data_dir); }

bool CLauncherApp::_RunAsShellUser(const std::wstring& application, const std::wstring& command_line,
                                   const std::wstring& current_directory, STARTUPINFOW* startup_info,
                                   PROCESS_INFORMATION* process_info) {
  return Utils::CreateProcessAsDesktopUser(application, command_line, current_directory, startup_info,
                                           process_info);
}

// Given the version directory name that _LaunchExe settled on.
void CLauncherApp::_DeleteOldVersionDirs() {
  LauncherUpkeep::DeleteOldVersionDirs(product_info_, launcher_dir_, version_dir_name_);
}

// Each run switch is passed on as raw text, wait-time-ms included, with no parsing here.
int CLauncherApp::_RunUpdate() {
  RunRequest request;
  request.run_type = command_line_.GetString(L"run-type");
  request.run_exe = command_line_.GetString(L"run-exe");
  request.run_params = command_line_.GetString(L"run-params");
  request.wait_time_ms = command_line_.GetString(L"wait-time-ms");
  RunnerContext context;
  context.is_admin = Utils::IsRunningAsAdmin();
  context.launcher_path = exe_path_;
  // Taken from the HKLM record rather than from the launcher's own folder.
  context.install_dir = MachineInstallDir(product_info_);
  context.trusted_publishers = GetTrustedPublishers();
  context.uninstaller_name = product_info_.uninstaller_file_name;
  context.success_event_name = GetTaskSuccessEventName(product_info_);
  return RunUpdate(request, context, &success_event_);
}

int CLauncherApp::_AddTaskSchedule() {
  TaskScheduleRequest request;
  request.is_admin = Utils::IsRunningAsAdmin();
  request.tried_admin_user = command_line_.Has(L"tried_admin_user");
  request.launcher_path = exe_path_;
  request.install_dir = MachineInstallDir(product_info_);
  request.raw_command_line = raw_command_line_;
  const std::wstring name = GetProductName();
  // The product name is passed twice to the localized format text.
  request.description = Utils::FormatString(
      GetText("Orvel_Installer_TaskScheduleDescription").c_str(), name.c_str(), name.c_str());
  return AddTaskSchedule(product_info_, request);
}

int CLauncherApp::_RunUninstaller() {
  // Looked for next to the launcher. A missing file returns -1 and shows no box.
  const std::wstring path = Utils::JoinPath(launcher_dir_, product_info_.uninstaller_file_name);
  if (!PathExists(path)) {
    LogError(L"Not found uninstaller '%s'", path.c_str());
    return -1;
  }
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", path.c_str(), L"", nullptr, SW_SHOW));
  // ShellExecuteW returns a value above 32 on success. A value of 32 or less is an error code,
  // which is logged with GetLastError.
  if (result <= 32) {
    LogError(L"Run uninstaller failed, return=%d, error=%d, path='%s'", static_cast<int>(result),
             GetLastError(), path.c_str());
    return -1;
  }
  return 0;
}
