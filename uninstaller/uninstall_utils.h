#pragma once

#include <string>

#include "framework/files/walked_folder.h"
#include "framework/log/install_events.h"
#include "framework/system/scoped_handle.h"

namespace UninstallUtils {

// A version directory, a tree set aside or another tree of the installation could not be
// deleted: the installation is not removed whole.
constexpr int kInstallationLeft = -17;

// Removes one installation: the application's own registrations, the shell extension,
// registry entries, shortcuts, task, the processes of the installation and of the user
// data, then files and directories. Files are touched only when the install directory
// holds the launcher ini, the user data only when it holds the SDK storage folder,
// registry entries and shortcuts only for a registered installation (mode 1 or 2).
// install_dir ends in a backslash; an empty callback logs the progress. 0, or
// kInstallationLeft when a tree of the installation stays (each one logged).
// elevated_over_users_folder: this run is elevated and the folder is the user's to write,
// so the application's unregistration starts with the user's rights, or not at all.
int Uninstall(const std::wstring& install_dir, ProgressCallback callback, int install_mode,
              bool quiet, bool elevated_over_users_folder = false);
// The same with the installation folder held by the caller, who has walked to it on
// handles: every delete and move in it goes relative to that folder. The overload above
// holds install_dir as its path names it now.
int Uninstall(const std::wstring& install_dir, Utils::CWalkedFolder* folder, ProgressCallback callback,
              int install_mode, bool quiet, bool elevated_over_users_folder);

// Tests: the start of a program with the user's rights (Utils::StartWithUserRights).
// Null restores it.
using UserRightsStart = bool (*)(const std::wstring& exe, const std::wstring& arguments,
                                 bool hidden, CScopedKernelHandle* process);
void SetUserRightsStartForTesting(UserRightsStart start);

}  // namespace UninstallUtils
