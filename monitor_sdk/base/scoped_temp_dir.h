/*
 * Creates a uniquely named folder on construction, trying further names until one can be created.
 * On destruction it deletes the folder depth first, together with all its files and subfolders.
 */
#pragma once

#include <windows.h>

#include <string>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {

// For tests: a fresh folder under the temporary folder (or under |parent|), removed with
// its content when dropped.
class ScopedTempDir {
 public:
  ScopedTempDir() : ScopedTempDir(_TempPath()) {}
  explicit ScopedTempDir(const FilePath& parent) {
    // Shared by every instance in the process; the interlocked increment gives concurrent
    // constructors distinct numbers.
    static LONG counter = 0;
    for (;;) {
      // Named vlt_<process id>_<count>, e.g. vlt_4120_3, so that folders made by other processes
      // do not collide with it.
      path_ = parent.Append(L"vlt_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                            std::to_wstring(::InterlockedIncrement(&counter)));
      if (::CreateDirectoryW(path_.value().c_str(), nullptr)) break;
    }
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir() { _Remove(path_); }

  const FilePath& path() const { return path_; }

 private:
  static FilePath _TempPath() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    return FilePath(temp);
  }
  static void _Remove(const FilePath& dir) {
    WIN32_FIND_DATAW data;
    ScopedFindHandle find(::FindFirstFileW(dir.Append(L"*").value().c_str(), &data));
    if (find.is_valid()) {
      do {
        const std::wstring name = data.cFileName;
        // These entries name the folder itself and its parent; descending into them would never
        // end.
        if (name == L"." || name == L"..") continue;
        const FilePath child = dir.Append(name);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          _Remove(child);
        } else {
          ::SetFileAttributesW(child.value().c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(child.value().c_str());
        }
      } while (::FindNextFileW(find.get(), &data));
    }
    ::RemoveDirectoryW(dir.value().c_str());
  }

  FilePath path_;
};

}  // namespace veltrin_base
