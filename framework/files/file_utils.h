#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace Utils {

// Reads a whole file. Returns its size (out then cut at its first zero byte), the size
// itself when 0 or less (out untouched), -1 when it does not open, -2 on a short read.
int ReadFileToString(const std::wstring& path, std::string* out);
// Writes (or appends) bytes. Returns the byte count, -1 when it does not open, -2 on a
// short write. Empty bytes still create or truncate the file.
int WriteStringToFile(const std::wstring& path, const std::string& bytes, bool append);
// A file, not a directory of its name (never a program to run, nor an ini to read).
bool IsExistingFile(const std::wstring& path);
// A directory (through kernel32 alone: shlwapi's test would start user32 under Wine).
bool IsExistingDirectory(const std::wstring& path);
// Size from the end position; the current position is restored.
int GetOpenFileSize(FILE* file);
// The file starts with the 7z signature 37 7A BC AF 27 1C.
bool IsSevenZipFile(const std::wstring& path);
// The same for a file open for reading, whatever its position.
bool IsSevenZipFile(HANDLE file);
// Lower-case hex MD5 of the whole file; empty when it does not open or a read fails.
std::string GetFileMd5(const std::wstring& path);

bool GetDiskFreeBytes(const std::wstring& path, uint64_t* free_bytes);
bool GetDiskFreeMB(const std::wstring& path, double* free_mb);

// Gives the process a console with the standard streams bound to it.
void OpenConsole();

// Whether file is the one info describes (same volume, same file index): a name that
// another file or a link has taken since is not.
bool IsSameFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace Utils
