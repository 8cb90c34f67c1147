#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/system/scoped_handle.h"

namespace Utils {

enum class MadeFolderAcl {
  kInherited,    // the parent's
  kMachineWide,  // as Program Files gives (CreateMachineWideDirectory)
};

// The folders a run makes on its way to one: each missing level made new in the held level
// above it (never through a link at its name) and held from then on. Taking them back
// removes exactly what was made, through its own handle, whatever its path names by then;
// a level that was there before is never removed. Destroyed, it keeps what it made.
class CMadeFolders {
 public:
  CMadeFolders() = default;
  CMadeFolders(const CMadeFolders&) = delete;
  CMadeFolders& operator=(const CMadeFolders&) = delete;

  // Makes folder, and with with_parents the missing levels above it (without, only a folder
  // whose parent is there). The deepest level that is there is opened by its path: the
  // caller has judged the folder before. True when folder is a folder afterwards, made or
  // not, and held as folder().
  bool Make(const std::wstring& folder, bool with_parents, MadeFolderAcl acl);
  // The folder of the last Make that succeeded, for work inside it.
  HANDLE folder() const { return folder_.get(); }
  // Whether that Make made the folder itself, rather than finding it there.
  bool folder_made() const { return folder_made_; }
  // Removes the levels made that are empty, the deepest first, and lets go of all of them.
  void RemoveEmpty();

 private:
  struct Level {
    std::wstring path;  // for log lines
    CScopedKernelHandle handle;
  };
  CScopedKernelHandle folder_;
  bool folder_made_ = false;
  std::vector<Level> made_;  // in the order made
};

}  // namespace Utils
