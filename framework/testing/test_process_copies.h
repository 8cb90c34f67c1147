#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/files/path_utils.h"
#include "framework/system/process_finders.h"
#include "framework/testing/test_scratch_dir.h"

// For tests of what finds or ends processes by folder: copies of fixture_process_helper.exe
// started (sleeping) from a fake tree in a scratch folder, ended when the object goes.
class CTestProcessCopies {
 public:
  // helper: the helper program, when the test runs from another folder than it.
  explicit CTestProcessCopies(
      const std::wstring& helper = Utils::GetModuleDirectory() + L"fixture_process_helper.exe")
      : helper_(helper) {}
  ~CTestProcessCopies() {
    for (PROCESS_INFORMATION& process : started_) {
      TerminateProcess(process.hProcess, 0);
      WaitForSingleObject(process.hProcess, 5000);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  CTestProcessCopies(const CTestProcessCopies&) = delete;
  CTestProcessCopies& operator=(const CTestProcessCopies&) = delete;

  // The copy at relative below the scratch folder, started; its pid, 0 on failure.
  DWORD Start(const std::wstring& relative) { return StartAt(scratch_.Join(relative)); }
  // The same at a full path (its folders are made).
  DWORD StartAt(const std::wstring& path) {
    Utils::MakePathEx(Utils::GetDirectoryPart(path), L"", true);
    if (!CopyFileW(helper_.c_str(), path.c_str(), FALSE)) return 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring command_line = L"\"" + path + L"\" sleep 120000";
    if (!CreateProcessW(path.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
      return 0;
    started_.push_back(process);
    WaitUntilImagePathReadable(process.dwProcessId, path);
    return process.dwProcessId;
  }

  // Whether the started copy with this pid still runs.
  bool Running(DWORD pid) const {
    for (const PROCESS_INFORMATION& process : started_) {
      if (process.dwProcessId == pid) return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    }
    return false;
  }

  // The pids of the started copies among processes, sorted: other tests run beside this
  // one, and their processes are not the test's to judge.
  std::vector<DWORD> Pids(const std::vector<CFoundProcess>& processes) const {
    std::vector<DWORD> pids;
    for (const CFoundProcess& process : processes) {
      for (const PROCESS_INFORMATION& started : started_) {
        if (started.dwProcessId == process.pid) pids.push_back(process.pid);
      }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  const CTestScratchDir& scratch() const { return scratch_; }

 private:
  // A process just created may not show its full image path yet.
  static void WaitUntilImagePathReadable(DWORD pid, const std::wstring& path) {
    for (int i = 0; i < 100; ++i) {
      bool seen = false;
      Utils::EnumProcesses(
          [&](const CFoundProcess& process, bool*, bool* stop) {
            if (process.pid != pid) return;
            seen = _wcsicmp(process.image_path.c_str(), path.c_str()) == 0;
            *stop = true;
          },
          nullptr);
      if (seen) return;
      Sleep(50);
    }
  }

  std::wstring helper_;
  CTestScratchDir scratch_;
  std::vector<PROCESS_INFORMATION> started_;
};
