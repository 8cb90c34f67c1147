/*
 * Guards the uninstaller's deletions with three helpers. One checks that a name is a single path
 * component, one tests containment on resolved absolute paths, and one deletes a tree but removes
 * only the link when the directory is a reparse point. FullPath wraps GetFullPathNameW's two-call
 * pattern and returns empty on failure; an empty path result makes IsStrictlyInside answer false.
 */
#include "uninstaller/removal_guards.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "framework/directory_utils.h"
#include "framework/log.h"
#include "framework/path_utils.h"

namespace UninstallUtils {

namespace {

std::wstring FullPath(const std::wstring& path) {
  // The first call, made with no buffer, returns the size needed including the terminator.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size + 1, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size + 1, buffer.data(), nullptr);
  // Zero, or a length above size (the second call wanting a bigger buffer), gives empty.
  if (length == 0 || length > size) return std::wstring();
  return std::wstring(buffer.data(), length);
}

}  // namespace

bool IsSinglePathComponent(const std::wstring& name) {
  // Empty text also yields npos here, so it is rejected together with names made only of dots and
  // spaces.
  if (name.find_first_not_of(L". ") == std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  return true;
}

bool IsStrictlyInside(const std::wstring& path, const std::wstring& directory) {
  if (path.empty() || directory.empty()) return false;
  const std::wstring full = FullPath(path);
  const std::wstring parent = Utils::EnsureTrailingBackslash(FullPath(directory));
  // The trailing backslash stops "C:\R" from prefixing "C:\REvil\x". Requiring a strictly longer
  // path excludes the directory itself, and size above 1 rejects a bare separator.
  return parent.size() > 1 && full.size() > parent.size() &&
         _wcsnicmp(full.c_str(), parent.c_str(), parent.size()) == 0;
}

void DeleteTreeInPlace(const std::wstring& directory) {
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  // If the attributes cannot be read, the normal delete runs.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Removing a directory reparse point deletes the link and leaves its target untouched.
    const BOOL removed = RemoveDirectoryW(directory.c_str());
    const DWORD error = removed ? 0 : GetLastError();
    LogWarn(L"UninstallUtils::DeleteTreeInPlace '%s' is a link, removed the link only, succ=%d, error=%d",
            directory.c_str(), removed, error);
    return;
  }
  Utils::DeleteDirectory(directory, false);
}

}  // namespace UninstallUtils
