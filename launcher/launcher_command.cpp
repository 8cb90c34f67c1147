/*
 * Maps the launcher's command switch to one action, and refuses any line that repeats the switch.
 */
#include "launcher/launcher_command.h"

LauncherCommand ChooseLauncherCommand(const CCommandLine& command_line) {
  // Checked before the value is read: with two switches the last would win, so whoever writes the
  // task's argument could replace run_update.
  if (command_line.Count(L"command") > 1) return LauncherCommand::kRefused;
  const std::wstring command = command_line.GetString(L"command");
  if (command == L"run_update") return LauncherCommand::kRunUpdate;
  if (command == L"rebuild_taskschedule") return LauncherCommand::kRebuildTaskSchedule;
  if (command == L"run_uninstall") return LauncherCommand::kRunUninstall;
  return LauncherCommand::kStart;
}
