#pragma once

#include <string>

#include "framework/system/scoped_handle.h"

// The folder in the temporary folder that one extraction releases the 7-Zip library
// into. Fresh, so that no file planted in the shared temporary folder is loaded in the
// library's place; and held by an open lock file while in use, so that a later run tells
// a folder of a running extraction from one that a killed run left behind.
class CSevenZipLibraryDir {
 public:
  // Makes the folder; path() is empty when none could be made.
  CSevenZipLibraryDir();
  // Deletes the folder and whatever was released into it.
  ~CSevenZipLibraryDir();
  CSevenZipLibraryDir(const CSevenZipLibraryDir&) = delete;
  CSevenZipLibraryDir& operator=(const CSevenZipLibraryDir&) = delete;

  const std::wstring& path() const { return path_; }

  // Deletes the folders that earlier runs left (killed before they could); a folder
  // whose lock is held belongs to a running extraction and stays.
  static void RemoveLeftovers();

 private:
  std::wstring path_;
  CScopedKernelHandle lock_;
};
