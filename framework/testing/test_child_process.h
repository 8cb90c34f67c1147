/*
 * Starts the helper process for one test and owns its handles. Start launches it with the given
 * steps, pid and handle let the test watch it from outside, and WaitExit collects its exit code.
 * The destructor ends whatever is still running.
 */
#pragma once

#include <windows.h>

#include <string>

#include "framework/files/path_utils.h"

// For tests: runs fixture_process_helper.exe (built beside the test programs) with the
// given steps and ends it, if still running, when the object goes.
class CTestChildProcess {
 public:
  CTestChildProcess() = default;
  // hProcess stays null until Start succeeds, so an object that never started a child closes
  // nothing.
  ~CTestChildProcess() {
    if (info_.hProcess) {
      TerminateProcess(info_.hProcess, 0);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  CTestChildProcess(const CTestChildProcess&) = delete;
  CTestChildProcess& operator=(const CTestChildProcess&) = delete;

  static std::wstring HelperPath() {
    return Utils::JoinPath(Utils::GetModuleDirectory(), L"fixture_process_helper.exe");
  }

  bool Start(const std::wstring& steps) {
    // Only the helper path is quoted, so a module folder with blanks stays one argument. The steps
    // go in unquoted, so each blank-separated word arrives as a separate argument: "mutex M exit
    // 3" is two steps.
    std::wstring command_line = L"\"" + HelperPath() + L"\" " + steps;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    return CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info_) != FALSE;
  }

  DWORD pid() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // False on timeout, on a failed wait, or when the exit code cannot be read; code is written only
  // on success.
  bool WaitExit(DWORD ms, DWORD* code) const {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(info_.hProcess, code) != FALSE;
  }

 private:
  PROCESS_INFORMATION info_ = {};
};
