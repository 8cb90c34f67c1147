#pragma once

#include <windows.h>

#include <string>

#include "framework/log/install_events.h"
#include "installer/engine/install_options.h"

// Package installation, the second half of both forms of InstallUtils::Install. (The
// class keeps the name under which the install window once carried it.)
class CInstallWindow {
 public:
  // Moves the old version directory aside, unpacks package_path into the version
  // directory (progress in start..end; the old directory comes back when that fails),
  // releases the uninstaller and the launcher, writes the launcher ini, shortcuts,
  // registry records and the update task, and launches when asked. 0, or -9996 to -9991.
  // options.createStartMenuFolder is turned on for the channels that want the folder.
  // package_file: the package held open by the caller, which is then unpacked from that
  // handle; null opens package_path.
  static int Install(InstallOptions& options, ProgressCallback callback, const InstallPaths& paths,
                     const std::wstring& package_path, int start, int end,
                     HANDLE package_file = nullptr);

  // Tests: Wine cannot start a process as the desktop user; the replacement receives the
  // command line instead. Null restores the real start.
  using DesktopUserStart = bool (*)(const std::wstring& command_line);
  static void SetDesktopUserStartForTesting(DesktopUserStart start);
};

// Removes a launcher left in the install directory under an older default name.
void DeleteOldAgentExe(const InstallPaths& paths, const std::wstring& name);
