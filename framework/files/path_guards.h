#pragma once

#include <string>

// Checks for paths and names that come from places a process of the same user can
// write (the registry, the launcher ini, a command line), before a program deletes,
// ends or starts anything with them.
namespace Utils {

// A name that, joined to a directory, names a child of it: not empty, no separator,
// drive or stream colon, wildcard or control character, not made of dots and spaces
// only (Windows trims those, so "..", ". ." or "..." would name the directory itself or
// its parent), and not a device name.
bool IsSinglePathComponent(const std::wstring& name);

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9, also with an extension ("nul.zip"): Windows
// opens the device, not a file of that name.
bool IsReservedDeviceName(const std::wstring& name);

// The absolute form of path, with "." and ".." resolved, lies strictly below directory
// (compared without case). Links are not followed: the path is judged as written.
bool IsStrictlyInside(const std::wstring& path, const std::wstring& directory);

// The same for the real paths behind links and junctions: false when either cannot be
// opened. A link inside directory that leads out of it is not inside.
bool IsRealPathStrictlyInside(const std::wstring& path, const std::wstring& directory);

// A drive or share root, a folder of the system (Windows and everything below it,
// Program Files, ProgramData, the profiles, the user's and the common shell folders,
// the temporary folder) or a path that cannot be judged; as written and behind links.
// Such a folder is never an installation: deleting in it or ending what runs from it
// would reach far beyond the product.
bool IsDriveRootOrSystemFolder(const std::wstring& path);

}  // namespace Utils
