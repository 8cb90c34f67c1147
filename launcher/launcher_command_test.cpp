// The update task runs "--command=run_update $(Arg0)" elevated, and whoever starts the task
// writes $(Arg0): nothing in it may change what the launcher does.
#include "launcher/launcher_command.h"

#include <gtest/gtest.h>

#include "framework/text/text_conversion.h"

namespace {

TEST(ChooseLauncherCommand, TheTaskArgumentChoosesNothing) {
  const std::wstring task = L"--command=run_update ";
  const struct {
    std::wstring line;
    LauncherCommand expected;
  } cases[] = {
      {task + L"--run-type=run_install --run-exe=\"C:\\Program Files\\Mivo\\update.exe\"",
       LauncherCommand::kRunUpdate},
      {task, LauncherCommand::kRunUpdate},
      // Read last-wins, these would start the application or register the task elevated.
      {task + L"--command=start --token=x", LauncherCommand::kRefused},
      {task + L"--command=rebuild_taskschedule", LauncherCommand::kRefused},
      {task + L"--command=run_uninstall", LauncherCommand::kRefused},
      {task + L"--command=run_update", LauncherCommand::kRefused},
      {task + L"/command=start", LauncherCommand::kRefused},
      {task + L"-command", LauncherCommand::kRefused},
      {task + L"--run-type=run_install --command=", LauncherCommand::kRefused},
      // Not the command switch in this grammar: the run stays the runner's.
      {task + L"--Command=start ---command=start \"--command=start\"", LauncherCommand::kRunUpdate},
      // The shortcuts' and the installer's starts.
      {L"", LauncherCommand::kStart},
      {L"--update-launch-time=1 C:\\file.txt", LauncherCommand::kStart},
      {L"--command=Run_Update", LauncherCommand::kStart},
      {L"--command=run_uninstall", LauncherCommand::kRunUninstall},
      {L"--command=rebuild_taskschedule --tried_admin_user", LauncherCommand::kRebuildTaskSchedule},
      {L"--command=start --command=start", LauncherCommand::kRefused},
  };
  for (const auto& c : cases) {
    CCommandLine command_line;
    command_line.Parse(c.line);
    EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(ChooseLauncherCommand(command_line)))
        << Utils::WideToUtf8(c.line);
  }
}

}  // namespace
