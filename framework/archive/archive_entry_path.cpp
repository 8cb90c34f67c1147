/*
 * Decides whether an archive entry's stored path stays inside a destination folder. Cheap textual
 * refusals come first: empty, leading separator, any colon, a ".." component. Then both paths are
 * resolved to full form and compared, ignoring case, with the destination as a prefix.
 */
#include "framework/archive/archive_entry_path.h"

#include <windows.h>

#include "framework/files/path_utils.h"

namespace Utils {

namespace {

bool HasParentComponent(const std::wstring& path) {
  size_t begin = 0;
  // Using <= also checks the part after the last separator, so "dir/.." is caught; a trailing
  // separator only adds an empty part.
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (path.compare(begin, end - begin, L"..") == 0) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

bool IsArchiveEntryInside(const std::wstring& destination, const std::wstring& entry_path) {
  if (entry_path.empty() || IsPathSeparator(entry_path[0])) return false;
  // Any colon is refused, which covers "C:x", "a:b" and stream names alike.
  if (entry_path.find(L':') != std::wstring::npos || HasParentComponent(entry_path)) {
    return false;
  }
  const std::wstring base =
      EnsureTrailingBackslash(GetFullPath(destination.empty() ? L"." : destination));
  // "." names the destination itself, which is harmless.
  const std::wstring full =
      EnsureTrailingBackslash(GetFullPath(JoinPath(destination, entry_path)));
  // Both paths end in a backslash, so "C:\destx\" does not pass as starting with "C:\dest\".
  if (base.size() < 2 || full.size() < base.size()) return false;
  // TRUE makes the ordinal comparison ignore case.
  return CompareStringOrdinal(full.c_str(), static_cast<int>(base.size()), base.c_str(),
                              static_cast<int>(base.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace Utils
