/*
 * Lists the entries that match a wildcard pattern, skipping "." and "..", and passes each to a
 * callback until it returns false. The search handle is closed on every return path.
 */
#include "framework/find_files.h"

#include <cwchar>
#include <memory>

namespace Utils {

namespace {

struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

}  // namespace

bool ForEachFile(const std::wstring& pattern,
                 const std::function<bool(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW data = {};
  const HANDLE raw = FindFirstFileW(pattern.c_str(), &data);
  if (raw == INVALID_HANDLE_VALUE) return false;
  std::unique_ptr<void, FindCloser> find(raw);
  bool found = false;
  do {
    // In a do-while, continue still evaluates FindNextFileW, so skipping a dot entry advances the
    // search.
    if (IsDotEntry(data.cFileName)) continue;
    found = true;
    if (!visit(data)) break;
  } while (FindNextFileW(raw, &data));
  return found;
}

}  // namespace Utils
