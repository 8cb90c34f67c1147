#pragma once

#include <string>

#include "framework/log/install_events.h"

namespace UninstallUtils {

// Removes one installation: the application's own registrations, the shell extension,
// registry entries, shortcuts, task, the processes of the installation and of the user
// data, then files and directories. Files are touched only when the install directory
// holds the launcher ini, the user data only when it holds the SDK storage folder,
// registry entries and shortcuts only for a registered installation (mode 1 or 2).
// install_dir ends in a backslash; an empty callback logs the progress. Always 0.
int Uninstall(const std::wstring& install_dir, ProgressCallback callback, int install_mode,
              bool quiet);

}  // namespace UninstallUtils
