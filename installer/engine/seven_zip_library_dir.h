#pragma once

#include <string>

#include "framework/system/scoped_handle.h"
#include "installer/engine/in_use_folder.h"

// The folder in the run's work folder (run_work_folder.h) that one extraction releases the
// 7-Zip library into. Fresh, so that no file planted in the shared temporary folder is
// loaded in the library's place; for an elevated run writable by administrators only and
// inside the run's administrators-only folder, since no path through the user's own
// temporary folder stays where it was checked; held, with the library, from their
// creation to their removal, and marked as in use while it lasts.
class CSevenZipLibraryDir {
 public:
  // Makes the folder; path() is empty when none could be made.
  CSevenZipLibraryDir();
  // Deletes the library and the folder, each through its own hold.
  ~CSevenZipLibraryDir();
  CSevenZipLibraryDir(const CSevenZipLibraryDir&) = delete;
  CSevenZipLibraryDir& operator=(const CSevenZipLibraryDir&) = delete;

  const std::wstring& path() const { return folder_.path(); }

  // Writes bytes as a new file name in the folder and holds it, shared for reading only
  // (the loader's own open), so that nobody can change, replace or rename it; false,
  // with the last error kept, unless the held file is the one written and holds exactly
  // bytes. library_path() names it afterwards (a library released before is deleted).
  bool Release(const std::string& bytes, const std::wstring& name);
  const std::wstring& library_path() const { return library_path_; }
  // Whether library_path() still leads to the held file: asked right before loading it,
  // since the loader opens it by name.
  bool IsHeldAtPath() const;

  // Deletes the folders that earlier runs left in the user's temporary folder (killed
  // before they could); a folder whose lock is held belongs to a running extraction and
  // stays.
  static void RemoveLeftovers();

 private:
  CInUseFolder folder_;
  std::wstring library_path_;
  CScopedKernelHandle library_;
};
