#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// True when the path is a directory afterwards. With delete_blocking_file, a file that
// holds the name is deleted first.
bool EnsureDirectory(const std::wstring& path, bool delete_blocking_file);
// The suite's one tree delete (tree_delete.h) for a caller that names no root: the
// tree's parent folder is trusted, the tree itself and everything below it is deleted on
// handles. A junction or directory link, the directory itself or anywhere below it, is
// removed as a link and never entered: what it points at may lie anywhere. With
// delay_until_reboot, files that cannot be deleted now are deleted at the next restart;
// an elevated caller never asks for that under a folder its user can write. Always true:
// callers that care test the path afterwards.
bool DeleteDirectory(const std::wstring& directory, bool delay_until_reboot);
// A junction, symbolic link or other reparse point (Wine shows a Linux symbolic link to a
// directory as one).
bool IsReparsePoint(const std::wstring& path);
// The final path behind links and junctions, as GetFinalPathNameByHandleW gives it
// without its "\\?\" prefix; empty when the path cannot be opened.
std::wstring GetRealPath(const std::wstring& path);
// What GetFinalPathNameByHandleW gives for the handle with flags, as long as it is;
// empty on failure.
std::wstring GetHandleFinalPath(HANDLE handle, DWORD flags);
// Probes with a new, uniquely named file that is deleted again.
bool IsDirectoryWritable(const std::wstring& directory);
// The same in the held folder: the probe is made in it and deleted through its own handle.
bool IsDirectoryWritable(HANDLE folder);

}  // namespace Utils

// The final path behind links and junctions, with a trailing backslash; empty when it
// cannot be opened or when it equals the given path (ignoring case).
std::wstring GetSymlinkRealPath(const std::wstring& path);
