#pragma once

#include <string>

#include "framework/files/made_folders.h"

// The install folder as the install mode may use it. A machine-wide installation's
// programs run elevated and trust what lies beside them, so its folder must be one that
// only administrators can change.

// A folder above dir, reached from its drive root through no link, is the Program Files
// folder itself (compared by file id). False for a dir not written in its normal form
// (relative, "..", "\\?\", trailing-dot or trailing-blank spellings), which may read as
// inside and name another folder.
bool IsInsideProgramFiles(const std::wstring& dir);

// dir as the folder it names is written: the levels that are there by their own (long)
// names, so that C:\PROGRA~1\Mivo reads as C:\Program Files\Mivo, the levels not there yet
// as given. A machine-wide installation is judged, recorded in HKLM and given the update
// task by this text. dir itself when it is not in its normal form (refused then).
std::wstring InstallDirAsNamed(const std::wstring& dir);

// Makes a missing install folder (with_parents: and the missing levels above it), each
// level made in the held one above and held in made, which can take them back. Machine-
// wide and outside Program Files, every level made gets the machine-wide DACL (Program
// Files gives its own). False when it could not be made; a per-user caller lets that show
// as a failed package installation.
bool CreateInstallDir(const std::wstring& dir, int mode, bool with_parents, Utils::CMadeFolders* made);

// False, and logged, when a machine-wide install folder is not written in its normal
// form, as given or as named (HKLM records it and the update task is judged by it: the
// text must be the folder used), when one that exists is owned by someone other than
// Administrators or SYSTEM, or, outside Program Files, when a folder above it lets others
// delete or rename it or what is inside, or change its DACL or owner. A missing folder is
// judged by the folders above it; a per-user installation is not refused here.
bool IsInstallDirOwnerAccepted(const std::wstring& dir, int mode);

// A machine-wide install folder outside Program Files (accepted above, and existing) gets
// the machine-wide DACL, whatever an earlier version left on it, and is then checked on a
// handle: owned by administrators, changed by nobody else. False, and logged, when it
// is not. Per-user and Program Files installations are left as they are.
bool SecureInstallDir(const std::wstring& dir, int mode);
