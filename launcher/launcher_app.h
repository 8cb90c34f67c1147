#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/app/orvel_app.h"
#include "framework/system/scoped_handle.h"

// The program every shortcut starts: it starts the application's main executable from
// the current version directory, and keeps the installation tidy; with a command it is
// the elevated runner of the update task, registers that task, or starts the uninstaller.
class CLauncherApp : public COrvelApp {
 public:
  CLauncherApp();
  ~CLauncherApp();

  static CLauncherApp* Instance();

  int Run(const std::wstring& command_line) override;

 protected:
  // Upkeep that the start road does not call; protected so that tests reach it.
  void _DeleteOldDataDir();
  // From an elevated launcher: starts a process as the signed-in desktop user, through
  // the same start as the rest of the suite (advapi32 from System32, checked).
  bool _RunAsShellUser(const std::wstring& application, const std::wstring& command_line,
                       const std::wstring& current_directory, STARTUPINFOW* startup_info,
                       PROCESS_INFORMATION* process_info);

 private:
  void _ReportPositionalArguments();
  // Opens the log and writes the lines held so far, then appends the held reports.
  void _ReleaseHeldWork();
  int _RunStartRoad();
  bool _IsUpdateRunning(const std::wstring& data_dir);
  bool _LaunchExe(const std::wstring& command_line);
  void _SwitchVersionDir(std::wstring* main_exe, std::wstring* version_dir_name);
  std::wstring _RenameMainExe(const std::wstring& main_exe);
  void _WriteVersionIni();
  void _ShowLaunchError(const std::wstring& what, DWORD error);
  bool _RemoveAppCompatFlagsEntry(const std::wstring& exe_path);
  void _RedirectPinnedTaskbarShortcuts();
  void _DeleteOldVersionDirs();
  int _RunUpdate();
  int _AddTaskSchedule();
  int _RunUninstaller();

  std::wstring main_exe_path_;
  std::wstring main_exe_dir_;
  std::wstring version_dir_name_;
  // Started from the installer's backup, in place: an update is unfinished.
  bool from_backup_ = false;
  std::wstring taskbar_app_id_;
  std::wstring launcher_dir_;
  std::wstring exe_path_;
  std::wstring data_dir_;
  // Update-report lines made before the release, appended at it.
  std::vector<std::string> held_reports_;
  // The runner's success event stays open until the launcher exits.
  CScopedKernelHandle success_event_;
};
