#pragma once

#include <windows.h>

#include <string>

#include "framework/log/install_events.h"
#include "installer/engine/install_options.h"

namespace InstallUtils {

// One online installation from start to finish: ends the processes that run from the
// installation, records the install channel, asks the version service for the package,
// downloads it, checks its MD5 and installs it. Blocks the calling thread; reports
// progress (0..100, 100 with the launcher's path) and failures (a negative code with a
// message) to callback, a log callback when it is empty. 0 on success, else the failed
// step's code (-10000 to -9991).
int Install(InstallOptions options, ProgressCallback callback);

// The local form for the quiet mode: no version fetch, no download and no MD5 check;
// installs the package file at package_path, read through package_file when the caller
// holds it open (then package_path only names it).
int Install(InstallOptions options, ProgressCallback callback, const std::wstring& package_path,
            HANDLE package_file = nullptr);

// Tests: ends processes with kill instead and waits timeout_ms for it; null restores
// the real routine and its 15 s.
using KillProcesses = int (*)(std::wstring install_dir, std::wstring data_dir);
void SetKillProcessesForTesting(KillProcesses kill, DWORD timeout_ms);

}  // namespace InstallUtils
