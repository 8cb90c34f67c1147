#include <windows.h>

#include "framework/app/app_main.h"
#include "launcher/launcher_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  // COM comes after the application's start (CLauncherApp::Run).
  return RunOrvelProgram<CLauncherApp>(command_line, true, false);
}
