/*
 * Entry point: passes the command line to the runner for CUninstallApp.
 */
#include <windows.h>

#include "framework/app/app_main.h"
#include "uninstaller/uninstall_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  return RunOrvelProgram<CUninstallApp>(command_line, false);
}
