#pragma once

// Included first so that CreateDirectory, DeleteFile and RemoveDirectory below take the
// same (W) spelling in every file that uses them.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/path_exists.h"

namespace veltrin_base {

// Failures log debug-only stream-log lines.
bool CreateDirectory(const FilePath& path);  // with parents
bool DeleteFile(const FilePath& path);
bool Move(const FilePath& from, const FilePath& to);  // across volumes, replacing
bool RemoveDirectory(const FilePath& path);           // empty directories only

// Failures go to the SDK log.
std::string ReadFileToString(const FilePath& path);
int64_t FileSizeOf(const FilePath& path);  // 0 on failure
// Seconds and nanoseconds since 1970-01-01 UTC; reparse points are not followed.
bool LastWriteTimeOf(const FilePath& path, int64_t* seconds, int64_t* nanoseconds);
bool PathExistsAccess(const FilePath& path);
bool CreateDirectoryOnce(const FilePath& path);  // one level
// CreateDirectory, refused when a prefix ending at a '\' is past 259 characters.
bool CreateDirectories(const FilePath& path);

enum ListMode { kListFiles = 0, kListDirectories = 1, kListBoth = 2 };
// Names, without those starting with ".", sorted ascending; empty also when the folder
// cannot be listed.
std::vector<std::wstring> ListDirectoryNames(const FilePath& dir, int mode);
// The same, for a caller to whom an unlistable folder is not an empty one: false, with a
// log line, when the folder is missing or its listing fails part way.
bool ListDirectoryNames(const FilePath& dir, int mode, std::vector<std::wstring>* names);

// True when another handle keeps the file from being read: the SDK's record and lock files
// are held without read sharing by the live process that writes them, whatever their
// names say.
bool IsHeldOpen(const FilePath& path);

bool DeleteFileLogged(const FilePath& path);
bool DeleteFileWithError(const FilePath& path, DWORD* error);
// DeleteFileLogged for each path, going on past failures; true when every one was deleted.
bool DeleteFiles(const std::vector<FilePath>& paths);

}  // namespace veltrin_base
