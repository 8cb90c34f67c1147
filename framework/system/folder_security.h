#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

namespace Utils {

// Creates a new directory whose protected DACL gives full control to Administrators and
// SYSTEM only, inherited by everything made inside it. Fails when the name exists
// already: an existing folder keeps whatever ACL whoever made it chose.
bool CreateAdminOnlyDirectory(const std::wstring& path);
// The same, made and opened in one call: held is the folder made, with its descriptor from
// the start, never one that took its name in between. held_access is what the handle may
// do (READ_CONTROL and SYNCHRONIZE are added); the folder is shared for reading and
// writing, not for deleting.
bool CreateAdminOnlyDirectory(const std::wstring& path, ACCESS_MASK held_access, CScopedKernelHandle* held);
// The same, name made directly in the held folder parent, not in whatever its path names
// by then; path names the new folder for log lines.
bool CreateAdminOnlyDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                ACCESS_MASK held_access, CScopedKernelHandle* held);
// A plain new directory (the parent's ACL inherited), held as above.
bool CreateHeldDirectory(const std::wstring& path, ACCESS_MASK held_access, CScopedKernelHandle* held);
// The same, name made directly in the held folder parent.
bool CreateHeldDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                           ACCESS_MASK held_access, CScopedKernelHandle* held);

// As Program Files gives: Administrators and SYSTEM full control, Users read and run,
// protected and inherited. Fails when the name exists already.
bool CreateMachineWideDirectory(const std::wstring& path);
// The same, name made directly in the held folder parent and held as
// CreateAdminOnlyDirectoryIn holds it.
bool CreateMachineWideDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                  ACCESS_MASK held_access, CScopedKernelHandle* held);

// Gives an existing folder the machine-wide DACL (protected), and with it what inside it
// inherits; entries a file or folder inside sets on itself stay.
bool ApplyMachineWideDacl(const std::wstring& path);

// True when the owner of path (a link's own owner, not its target's) is Administrators,
// SYSTEM, or whoever owns Program Files (TrustedInstaller on Windows). An owner may
// rewrite the DACL whatever it says, so a folder that someone else owns cannot be made
// safe for programs that run elevated from it.
bool IsOwnedByAdministrators(const std::wstring& path);

// What others than administrators must not be granted on a folder.
enum class FolderGuard {
  // Nothing that changes it: no writing in it (new files or folders), no deleting or
  // renaming it or what is inside, no new DACL or owner.
  kAdminOnly,
  // A folder above one that must be kept: no deleting or renaming it or what is inside,
  // no new DACL or owner. Others may add to it (a drive root lets every user make
  // folders), which changes nothing below.
  kAncestor,
};

// The folder held (opened with READ_CONTROL) is owned by administrators as above and its
// DACL grants nobody else a right the guard forbids. A missing DACL grants everything. The
// owner goes through the test reader with path when one is set.
bool IsGuardedForAdministrators(HANDLE folder, const std::wstring& path, FolderGuard guard);
// A link on a walk, held as itself (READ_CONTROL) in its held parent: only administrators
// can change it when its maker was Administrators or SYSTEM (a link keeps its maker as
// owner; the owner of Program Files does not stand in here), nobody else may change it,
// and nobody else may delete or rename what its parent holds. Owners go through the test
// reader with the paths when one is set.
bool IsLinkGuardedForAdministrators(HANDLE parent, const std::wstring& parent_path, HANDLE link,
                                    const std::wstring& path);
// The same for the folder at path itself: false when it is missing, a file or a link.
bool IsFolderGuardedForAdministrators(const std::wstring& path, FolderGuard guard);
// The DACL judgement alone. Entries that only pass to what is made inside are not the
// folder's own and are passed over; deny entries are not counted on.
bool DaclGuardsForAdministrators(const ACL* dacl, FolderGuard guard);

// root\below, made and checked level by level for a run with administrator rights: root
// (a folder of the system's, such as the common application data) must let nobody else
// delete or rename what is inside; every level below is made administrators-only when
// missing, and must be owned by administrators and changed by nobody else when it exists
// (checked on a handle of the level itself, never of what a link there leads to). False,
// with a log line naming the level, when one is not.
bool EnsureAdminOnlyDirectoryTree(const std::wstring& root, const std::wstring& below);

// Tests: Wine gives every file the Unix user's SID as owner, so the decision is shown with
// owners the test names. The reader gives the owner SID in string form ("S-1-5-18"),
// empty when it cannot be read; null restores the real reader.
using OwnerReader = std::wstring (*)(const std::wstring& path);
void SetOwnerReaderForTesting(OwnerReader reader);

}  // namespace Utils
