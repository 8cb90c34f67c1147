/*
 * Program entry: passes the raw command line to the installer application.
 */
#include <windows.h>

#include "framework/app/app_main.h"
#include "installer/install_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  return RunOrvelProgram<CInstallApp>(command_line, true);
}
