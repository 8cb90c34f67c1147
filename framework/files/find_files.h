#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace Utils {

// Calls visit for every entry that FindFirstFileW finds for the pattern, "." and ".."
// skipped, until visit returns false. False when nothing was found (also when the
// pattern's folder cannot be listed).
bool ForEachFile(const std::wstring& pattern,
                 const std::function<bool(const WIN32_FIND_DATAW&)>& visit);

inline bool IsDirectoryEntry(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace Utils
