/*
 * Remembers folders found missing before they are made, and later removes them deepest first,
 * which succeeds only for those still empty.
 */
#include "installer/windows/created_folders.h"

#include <windows.h>

#include <algorithm>

#include "framework/files/path_utils.h"

void CCreatedFolders::NoteMissing(const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && Utils::IsPathSeparator(path.back())) path.pop_back();
  while (!path.empty() && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing_.push_back(path);
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) break;
    path.resize(separator);
  }
}

void CCreatedFolders::RemoveEmpty() {
  // A folder below another has the longer path.
  std::sort(missing_.begin(), missing_.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  // RemoveDirectoryW takes only an empty folder.
  for (const std::wstring& path : missing_) RemoveDirectoryW(path.c_str());
  missing_.clear();
}
