#pragma once

#include <string>

#include "framework/app/command_line.h"

// What one launcher run does, chosen by its "command" switch.
enum class LauncherCommand {
  kStart,  // no command, or one the launcher does not know: start the application
  kRunUpdate,
  kRebuildTaskSchedule,
  kRunUninstall,
  // The update task runs "--command=run_update $(Arg0)" with the highest rights, and its
  // caller writes $(Arg0). A later switch replaces an earlier one, so a command given again
  // there would choose what the elevated launcher does: such a run does nothing.
  kRefused,
};

LauncherCommand ChooseLauncherCommand(const CCommandLine& command_line);
