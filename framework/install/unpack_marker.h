#pragma once

#include <string>

// A package is unpacked in place, so a run killed midway leaves a torn tree under the
// version directory's own name. A marker inside it, made before the first entry and
// removed once the tree is whole, tells the two apart. Directories that an installer
// without the marker made carry none and count as complete.

// Creates the directory when missing and the marker in it. False (logged) when either
// cannot be made.
bool MarkUnpackStarted(const std::wstring& version_dir);
// Removes the marker. False (logged) when it stays.
bool MarkUnpackFinished(const std::wstring& version_dir);
// The marker is there: one attribute read, for the launcher's start road.
bool HoldsUnpackMarker(const std::wstring& version_dir);
// An existing directory that holds the marker, or nothing at all (killed before the
// marker was made): never a version to keep or go back to.
bool IsTornVersionDir(const std::wstring& version_dir);
