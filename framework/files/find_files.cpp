/*
 * Runs the FindFirstFileW and FindNextFileW loop for callers, who see each entry except "." and
 * ".." through a callback.
 */
#include "framework/files/find_files.h"

#include <cwchar>

#include "framework/system/scoped_handle.h"

namespace Utils {

namespace {

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

}  // namespace

bool ForEachFile(const std::wstring& pattern,
                 const std::function<bool(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW data = {};
  CScopedFindHandle find(FindFirstFileW(pattern.c_str(), &data));
  if (!find.valid()) return false;
  bool found = false;
  do {
    if (IsDotEntry(data.cFileName)) continue;
    // Set only for real entries, so a folder holding nothing but "." and ".." counts as nothing
    // found.
    found = true;
    if (!visit(data)) break;
  } while (FindNextFileW(find.get(), &data));
  return found;
}

}  // namespace Utils
