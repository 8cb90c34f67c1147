#pragma once

#include <string>

namespace Utils {

// Creates a new directory whose protected DACL gives full control to Administrators and
// SYSTEM only, inherited by everything made inside it. Fails when the name exists
// already: an existing folder keeps whatever ACL whoever made it chose.
bool CreateAdminOnlyDirectory(const std::wstring& path);

// As Program Files gives: Administrators and SYSTEM full control, Users read and run,
// protected and inherited. Fails when the name exists already.
bool CreateMachineWideDirectory(const std::wstring& path);

// Creates path and every missing folder above it with CreateMachineWideDirectory, so that
// no level made for a machine-wide installation is left with a drive root's ACL (where
// any authenticated user may change what is inside). Levels that exist stay as they are.
bool CreateMachineWideDirectoryTree(const std::wstring& path);

// True when the owner of path (a link's own owner, not its target's) is Administrators,
// SYSTEM, or whoever owns Program Files (TrustedInstaller on Windows). An owner may
// rewrite the DACL whatever it says, so a folder that someone else owns cannot be made
// safe for programs that run elevated from it.
bool IsOwnedByAdministrators(const std::wstring& path);

// Tests: Wine gives every file the Unix user's SID as owner, so the decision is shown with
// owners the test names. The reader gives the owner SID in string form ("S-1-5-18"),
// empty when it cannot be read; null restores the real reader.
using OwnerReader = std::wstring (*)(const std::wstring& path);
void SetOwnerReaderForTesting(OwnerReader reader);

}  // namespace Utils
