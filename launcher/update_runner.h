#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/system/scoped_handle.h"
#include "launcher/task_run_params.h"

// The elevated runner behind the machine-wide update task. Whoever can start the task
// can ask it to run a program with the highest rights, so it starts only the update
// installer or the uninstaller of the machine-wide installation (the folder of the
// product record in HKLM, which only administrators write) whose signature verifies, by
// the launcher's own verified signer or by a trusted publisher of the maker. A signature alone is not enough: the maker's
// programs start what lies beside them, so a signed copy in a folder of the user's would
// run the user's files elevated.

// A request the runner refuses to look at ends with kRunRefused: a program that is not the
// one its run type starts, a command line that names the launcher's command twice, or
// run-params with a switch the run type does not hand on (launcher/task_run_params.h).

// The request, as the task's $(Arg0) carries it.
struct RunRequest {
  std::wstring run_type;
  std::wstring run_exe;
  std::wstring run_params;  // Base64 of the UTF-8 command line; may be empty
  std::wstring wait_time_ms;
};

struct RunnerContext {
  bool is_admin = false;
  std::wstring launcher_path;
  // The machine-wide install directory of the product record; empty when there is none.
  std::wstring install_dir;
  // The uninstaller's file name in the install directory.
  std::wstring uninstaller_name = L"uninstall.exe";
  std::vector<std::wstring> trusted_publishers;
  std::wstring success_event_name;
  // Tests only: called while the checked program is held, right before its start.
  std::function<void()> before_start;
};

struct SignatureCheck {
  LONG status = 0;  // WinVerifyTrust's
  std::wstring signer;
  bool verified = false;  // the signer name came from a signature that verified
};

// 0 when the program may run, else the runner's result: -13 for a signature of the
// launcher that was altered or a program whose signature did not verify, -14 for a
// program signed by someone else than the launcher's signer and the trusted publishers.
int CheckRunSignatures(const SignatureCheck& launcher, const SignatureCheck& program,
                       const std::vector<std::wstring>& trusted_publishers);

// Whether run_exe names a file inside install_dir by a drive path in its normal form, so
// that no relative, UNC, device or ".." path can point the runner elsewhere.
bool IsRunTargetInInstallDir(const std::wstring& run_exe, const std::wstring& install_dir);

// Whether run_exe is the one program that the run type starts: the update installer
// (<install dir>\update.exe) for the installer's kinds, the uninstaller for run_uninstall.
// Never the launcher nor the application: they take their own switches, which the caller
// of the task writes.
bool IsRunTargetOfType(const std::wstring& run_type, const std::wstring& run_exe,
                       const RunnerContext& context);

// Runs the request; see the result codes in the .cpp. On success the success event is
// set and kept open in success_event, so that a requester that opens it late finds it.
int RunUpdate(const RunRequest& request, const RunnerContext& context,
              CScopedKernelHandle* success_event);
