#pragma once

#include <string>

// The checks that keep the removal inside the install directory and the user data
// directory, whatever the files and values it reads say.
namespace UninstallUtils {

// A name that, joined to a directory, names a child of it: not empty, no separator,
// drive or stream colon, wildcard or control character, and not made of dots and
// spaces only (Windows trims those, so "..", ". ." or "..." would name the directory
// itself or its parent).
bool IsSinglePathComponent(const std::wstring& name);

// The absolute form of path, with "." and ".." resolved, lies strictly below directory
// (compared without case). Links are not followed: the caller judges a path as written.
bool IsStrictlyInside(const std::wstring& path, const std::wstring& directory);

// Deletes a directory tree found inside the installation. When the directory itself is
// a junction or directory link, only the link goes: its target may lie anywhere.
void DeleteTreeInPlace(const std::wstring& directory);

}  // namespace UninstallUtils
