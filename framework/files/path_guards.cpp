/*
 * Judges names and paths before a program deletes, ends or starts anything with them. Paths are
 * compared in two forms: as written, made absolute by FullPath without following links, and as
 * resolved by GetRealPath. IsBelow is a case-insensitive prefix test that ends on a separator.
 * IsDriveRootOrSystemFolder checks both forms against roots, the whole Windows tree, and a list of
 * shell folders taken both as given and resolved.
 */
#include "framework/files/path_guards.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"

namespace Utils {

namespace {

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  // The first call, with no buffer, returns the size needed including the terminator.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size + 1, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size + 1, buffer.data(), nullptr);
  // A length above size means the buffer did not fit the path, so the result is empty.
  if (length == 0 || length > size) return std::wstring();
  // The long-path forms name the same places.
  return StripLongPathPrefix(std::wstring(buffer.data(), length));
}

// "C:\", "\\server\share\" and their forms without the backslash.
bool IsRoot(const std::wstring& path) {
  // Trailing separators are dropped, keeping at least one character: "C:\" becomes "C:", a root.
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && IsPathSeparator(trimmed.back())) trimmed.pop_back();
  if (trimmed.size() == 2 && trimmed[1] == L':') return true;
  if (trimmed.size() < 3 || !IsPathSeparator(trimmed[0]) || !IsPathSeparator(trimmed[1])) return false;
  // After the leading "\\", at most one more separator is allowed: "\\server\share" is a root,
  // "\\server\share\x" is not.
  return std::count_if(trimmed.begin() + 2, trimmed.end(), IsPathSeparator) <= 1;
}

bool IsBelow(const std::wstring& path, const std::wstring& directory) {
  if (path.empty() || directory.empty()) return false;
  // The trailing backslash keeps "Roaming" from matching "RoamingEvil". The length test keeps
  // "Roaming\" itself from counting as below.
  const std::wstring parent = EnsureTrailingBackslash(directory);
  return parent.size() > 1 && path.size() > parent.size() &&
         _wcsnicmp(path.c_str(), parent.c_str(), parent.size()) == 0;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  // Both sides get a trailing backslash, so "C:\x" and "C:\x\" match; empty entries never match.
  return !a.empty() && !b.empty() &&
         _wcsicmp(EnsureTrailingBackslash(a).c_str(), EnsureTrailingBackslash(b).c_str()) == 0;
}

const int kSystemFolders[] = {
    CSIDL_WINDOWS,          CSIDL_PROGRAM_FILES,         CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA,
    CSIDL_PROFILE,          CSIDL_COMMON_DOCUMENTS,      CSIDL_DESKTOPDIRECTORY,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL,       CSIDL_MYMUSIC,
    CSIDL_MYPICTURES,       CSIDL_MYVIDEO,               CSIDL_APPDATA,
    CSIDL_LOCAL_APPDATA,    CSIDL_PROGRAMS,              CSIDL_COMMON_PROGRAMS,
    CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,      CSIDL_STARTUP,
    CSIDL_COMMON_STARTUP,
};

// The system folders as written and behind links (Wine links the user's shell folders
// to the Linux home).
std::vector<std::wstring> SystemFolders() {
  std::vector<std::wstring> folders;
  for (int csidl : kSystemFolders) folders.push_back(GetShellFolderPath(csidl));
  // The profiles folder and the public profile have no CSIDL of their own.
  folders.push_back(GetDirectoryPart(GetShellFolderPath(CSIDL_PROFILE)));
  folders.push_back(GetDirectoryPart(GetShellFolderPath(CSIDL_COMMON_DOCUMENTS)));
  folders.push_back(GetTempDirPath(L""));
  // The count is taken before appending, so only the original entries are resolved, and the list
  // ends twice as long.
  const size_t written = folders.size();
  for (size_t i = 0; i < written; ++i) folders.push_back(GetRealPath(folders[i]));
  return folders;
}

}  // namespace

bool IsReservedDeviceName(const std::wstring& name) {
  // Windows reads the name up to its first dot, trailing spaces dropped.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
    if (_wcsicmp(base.c_str(), device) == 0) return true;
  }
  // Only four-character names can be numbered ports, so "COM10" passes. The digit may also be
  // superscript one, two or three.
  if (base.size() != 4) return false;
  const std::wstring stem = base.substr(0, 3);
  const wchar_t digit = base[3];
  const bool numbered = (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
                        digit == L'\u00b3';
  return numbered && (_wcsicmp(stem.c_str(), L"COM") == 0 || _wcsicmp(stem.c_str(), L"LPT") == 0);
}

bool IsSinglePathComponent(const std::wstring& name) {
  // An empty name, or one made only of dots and spaces, is refused.
  if (name.find_first_not_of(L". ") == std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  return !IsReservedDeviceName(name);
}

bool IsStrictlyInside(const std::wstring& path, const std::wstring& directory) {
  // An empty or unresolvable directory gives an empty FullPath, so IsBelow returns false.
  return IsBelow(FullPath(path), FullPath(directory));
}

bool IsRealPathStrictlyInside(const std::wstring& path, const std::wstring& directory) {
  return IsBelow(GetRealPath(path), GetRealPath(directory));
}

bool IsDriveRootOrSystemFolder(const std::wstring& path) {
  const std::wstring written = FullPath(path);
  // A path that cannot be made absolute is treated as a system folder.
  if (written.empty()) return true;
  const std::vector<std::wstring> folders = SystemFolders();
  const std::wstring windows = GetShellFolderPath(CSIDL_WINDOWS);
  for (const std::wstring& candidate : {written, GetRealPath(path)}) {
    // A real path that cannot be resolved is skipped; the written form has already been judged.
    if (candidate.empty()) continue;
    if (IsRoot(candidate)) return true;
    // Anything below Windows counts. The other folders count only on an exact match, so a folder
    // inside Program Files does not.
    if (IsBelow(candidate, windows) || IsBelow(candidate, GetRealPath(windows))) return true;
    for (const std::wstring& folder : folders) {
      if (SameFolder(candidate, folder)) return true;
    }
  }
  return false;
}

}  // namespace Utils
