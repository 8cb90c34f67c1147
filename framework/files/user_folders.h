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
// levels are made.
WalkResult OpenUserFolder(UserFolder which, const std::wstring& sub, bool create, CWalkedFolder* out);

// Tests only: the profile root in place of the token's (empty puts the token's back).
void SetUserProfileRootForTesting(const std::wstring& root);

}  // namespace Utils
