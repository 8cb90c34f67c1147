#pragma once

#include <windows.h>
#include <objbase.h>

#include "framework/dll_search.h"

// The entry function all three programs share. The uninstaller ignores Run's result and
// exits with 0.
template <class App>
int RunOrvelProgram(const wchar_t* command_line, bool exit_code_from_run) {
  Utils::SetDefaultDllDirectoriesSystem32();
  CoInitialize(nullptr);
  int result;
  {
    App app;
    result = app.Run(command_line ? command_line : L"");
  }
  CoUninitialize();
  return exit_code_from_run ? result : 0;
}
