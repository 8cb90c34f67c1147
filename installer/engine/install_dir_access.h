#pragma once

#include <string>

// The install folder as the install mode may use it. A machine-wide installation's
// programs run elevated and trust what lies beside them, so its folder must be one that
// only administrators can change.

// Creates a missing install folder. Machine-wide and outside Program Files, every level
// made gets the machine-wide DACL (Program Files gives its own). False when it could not
// be made; a per-user caller lets that show as a failed package installation.
bool CreateInstallDir(const std::wstring& dir, int mode);

// False, and logged, when a machine-wide install folder that exists is owned by someone
// other than Administrators or SYSTEM. A missing folder, or a per-user installation, is
// not refused here.
bool IsInstallDirOwnerAccepted(const std::wstring& dir, int mode);
