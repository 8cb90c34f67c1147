/*
 * Gives the user's and the system's standard folders, taken from environment variables or from the
 * shell's CSIDL lookup, with a sub path joined through MakePath or MakePathEx. For the temp
 * folder, TEMP is used only when it names an existing directory; otherwise TMP is returned as it
 * stands.
 */
#include "framework/files/known_folders.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"

namespace Utils {

namespace {

std::wstring TempDir() {
  const std::wstring temp = GetEnvVar(L"TEMP");
  if (!temp.empty() && IsExistingDirectory(temp)) return temp;
  return GetEnvVar(L"TMP");
}

}  // namespace

std::wstring GetEnvVar(const std::wstring& name) {
  // One call is enough for any value shorter than 2048 characters.
  std::wstring value(2048, L'\0');
  DWORD length = GetEnvironmentVariableW(name.c_str(), &value[0], 2048);
  // On success the returned count excludes the terminator and so is at most 2047; 2048 or more can
  // only be the size needed. An unset variable returns 0 and ends as an empty string.
  if (length >= 2048) {
    // Too small: the call answered with the size it needs, terminator included.
    value.assign(length, L'\0');
    // Example: for a 5000-character value the first call returns 5001, and this call fills the
    // 5001-character buffer and returns 5000, the length kept below.
    length = GetEnvironmentVariableW(name.c_str(), &value[0], length);
    // A value that grew between the two calls still does not fit, and it is given up as empty
    // rather than read a third time.
    if (length >= value.size()) return std::wstring();
  }
  value.resize(length);
  return value;
}

std::wstring GetAppDataPath(const std::wstring& sub) { return MakePath(GetEnvVar(L"APPDATA"), sub); }

std::wstring GetAppDataPathEx(const std::wstring& sub, bool create) {
  return MakePathEx(GetEnvVar(L"APPDATA"), sub, create);
}

std::wstring GetLocalAppDataPath(const std::wstring& sub) {
  return MakePath(GetEnvVar(L"LOCALAPPDATA"), sub);
}

std::wstring GetLocalAppDataPathEx(const std::wstring& sub, bool create) {
  return MakePathEx(GetEnvVar(L"LOCALAPPDATA"), sub, create);
}

std::wstring GetTempDirPath(const std::wstring& sub) { return MakePath(TempDir(), sub); }

std::wstring GetTempDirPathEx(const std::wstring& sub, bool create) {
  return MakePathEx(TempDir(), sub, create);
}

std::wstring GetDesktopPath(const std::wstring& sub) {
  return MakePath(GetShellFolderPath(CSIDL_DESKTOPDIRECTORY), sub);
}

std::wstring GetCommonDesktopPath(const std::wstring& sub) {
  return MakePath(GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY), sub);
}

std::wstring GetProgramsPath(const std::wstring& sub) {
  return MakePath(GetShellFolderPath(CSIDL_PROGRAMS), sub);
}

std::wstring GetCommonProgramsPath(const std::wstring& sub) {
  return MakePath(GetShellFolderPath(CSIDL_COMMON_PROGRAMS), sub);
}

std::wstring GetProgramFilesPath(const std::wstring& sub) {
  const std::wstring folder = GetShellFolderPath(CSIDL_PROGRAM_FILES);
  return folder.empty() ? std::wstring() : MakePath(folder, sub);
}

std::wstring GetProgramFilesPathEx(const std::wstring& sub, bool create) {
  const std::wstring folder = GetShellFolderPath(CSIDL_PROGRAM_FILES);
  return folder.empty() ? std::wstring() : MakePathEx(folder, sub, create);
}

std::wstring GetSystem32Path(const std::wstring& sub) {
  const std::wstring windows = GetShellFolderPath(CSIDL_WINDOWS);
  // System32 is built from the Windows folder rather than looked up itself.
  return windows.empty() ? std::wstring() : MakePath(JoinPath(windows, L"System32"), sub);
}

std::wstring GetShellFolderPath(int csidl) {
  // MAX_PATH is the buffer size SHGetSpecialFolderPathW requires.
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return std::wstring();
  return path;
}

std::wstring GetCurrentDir(const std::wstring& sub) {
  wchar_t path[2048] = {};
  const DWORD length = GetCurrentDirectoryW(2048, path);
  // When 2048 characters are too few, GetCurrentDirectoryW returns the size it needs, and on
  // failure it returns 0. In both cases MakePath gets an empty folder.
  return MakePath(length < 2048 ? std::wstring(path, length) : std::wstring(), sub);
}

}  // namespace Utils
