#pragma once

#include <windows.h>
#include <objbase.h>

#include "framework/system/dll_search.h"

// The entry function all three programs share. The uninstaller ignores Run's result and
// exits with 0. Without com_on_entry the program initialises COM itself where it first
// needs it: COM's start is slow enough to matter where time to a first step counts.
template <class App>
int RunOrvelProgram(const wchar_t* command_line, bool exit_code_from_run, bool com_on_entry = true) {
  Utils::SetDefaultDllDirectoriesSystem32();
  if (com_on_entry) CoInitialize(nullptr);
  int result;
  {
    App app;
    result = app.Run(command_line ? command_line : L"");
  }
  if (com_on_entry) CoUninitialize();
  return exit_code_from_run ? result : 0;
}
