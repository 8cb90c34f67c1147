#include <windows.h>

#include "framework/app_main.h"
#include "launcher/launcher_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  return RunOrvelProgram<CLauncherApp>(command_line, true);
}
