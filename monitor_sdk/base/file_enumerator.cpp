/*
 * Collects, all in the constructor, paths under root of the requested kinds, using a stack of
 * directories still to open; Next then hands them out in collection order. When recursive, each
 * found directory that is not a reparse point is pushed, and a directory's listing stops adding
 * once the cap is reached.
 */
#include "monitor_sdk/base/file_enumerator.h"

#include <windows.h>

#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {

namespace {

constexpr size_t kMaxResults = 1000;

}  // namespace

FileEnumerator::FileEnumerator(const FilePath& root, bool recursive, int kinds) : root_(root) {
  pending_.push_back(root);
  while (!pending_.empty()) {
    const FilePath dir = pending_.back();
    pending_.pop_back();
    WIN32_FIND_DATAW data;
    ScopedFindHandle find(::FindFirstFileW(dir.Append(L"*").value().c_str(), &data));
    if (!find.is_valid()) continue;
    do {
      const std::wstring name = data.cFileName;
      // A continue in a do-while still runs FindNextFileW in the condition, so skipping "." and
      // ".." still moves the listing on.
      if (name == L"." || name == L"..") continue;
      const FilePath path = dir.Append(name);
      const bool is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Reparse points are not followed: a junction may loop back.
      if (is_dir && recursive && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        pending_.push_back(path);
      if ((is_dir && (kinds & kDirectories)) || (!is_dir && (kinds & kFiles)))
        results_.push_back(path);
      if (results_.size() >= kMaxResults) break;
    } while (::FindNextFileW(find.get(), &data));
  }
}

FilePath FileEnumerator::Next() {
  if (next_ >= results_.size()) return FilePath();
  return results_[next_++];
}

}  // namespace veltrin_base
