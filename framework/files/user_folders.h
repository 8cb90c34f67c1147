#pragma once

#include <string>

#include "framework/files/walked_folder.h"

// The user's roaming, local and temporary folders, as an elevated program may use them.
// Their paths come from the environment (APPDATA, LOCALAPPDATA, TEMP), which a process
// inherits from values its user can write; only the profile folder the system records
// for the process's token is the system's own word.
namespace Utils {

// The profile folder of the process token (GetUserProfileDirectoryW); empty when the
// system cannot say.
std::wstring GetUserProfileRoot();

enum class UserFolder { kRoaming, kLocal, kTemp };

// The folder joined with sub, held. Elevated, it is walked on handles from the profile
// root and refused (kRefused, logged with the path and the profile) when it does not lie
// inside it. Unelevated, it is the user's own folder, opened by its own path (a profile
// behind a junction, symbolic link or subst drive keeps working). With create, missing
// levels are made. Any result but kOpened leaves its cause in the last error.
WalkResult OpenUserFolder(UserFolder which, const std::wstring& sub, bool create, CWalkedFolder* out);

// A folder of the user's that may lie anywhere (a per-user installation), held: walked
// from the profile folder when its path lies inside it, so that a profile an administrator
// moved behind a link stays reachable, else from its drive's root. Elevated or not, every
// level is walked (a link only as CWalkedFolder::OpenChild allows).
WalkResult OpenUsersFolderAnywhere(const std::wstring& folder, CWalkedFolder* out);

// Who writes a folder named by path: the user (its path comes from the user's own settings,
// as the Desktop and the start menu of User Shell Folders do) or only administrators (the
// common, all-users folders).
enum class FolderWriter { kUser, kAdministrators };

// The folder held. The user's, in an elevated run, is walked on handles from the profile
// root and refused (kRefused, logged) when it does not lie inside it, as OpenUserFolder
// does; otherwise it is opened by its own path.
WalkResult OpenFolderAt(const std::wstring& folder, FolderWriter writer, CWalkedFolder* out);

// Deletes the file at path from its folder, held by OpenFolderAt; a link at its name is
// never deleted through. True when the file is gone or was not there.
bool DeleteFileInFolder(const std::wstring& path, FolderWriter writer);

// Tests only: the profile root in place of the token's (empty puts the token's back).
void SetUserProfileRootForTesting(const std::wstring& root);

}  // namespace Utils
