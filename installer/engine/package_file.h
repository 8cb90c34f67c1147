#pragma once

#include <windows.h>

#include <string>

#include "framework/files/md5.h"
#include "framework/system/scoped_handle.h"

// A package file that its writer holds from its creation to the end of its use: made new
// (a file already at the name was put there by someone else), opened for reading and
// writing, and shared with readers only, so that nobody can change, replace, rename or
// delete it while it is held. Whatever checks and unpacks the package reads it through
// this handle, never again by its name: what is checked is what was written.
class CPackageFile {
 public:
  CPackageFile() = default;
  CPackageFile(const CPackageFile&) = delete;
  CPackageFile& operator=(const CPackageFile&) = delete;

  // False, with the last error kept, when the file cannot be made new at path.
  bool Create(const std::wstring& path);
  // Create at dir\<prefix><GUID>.zip: a name nobody can have made ready.
  bool CreateUnique(const std::wstring& dir, const std::wstring& prefix);
  // Appends count bytes; false on a failed or short write. The MD5 covers exactly what
  // reached the file.
  bool Write(const void* bytes, DWORD count);
  // Lower-case hex MD5 of the bytes written so far.
  std::string Md5() { return md5_.HexDigest(); }

  bool valid() const { return file_.valid(); }
  HANDLE get() const { return file_.get(); }
  const std::wstring& path() const { return path_; }

  // Deletes the file through the hold (never a file that took its name since) and
  // closes it; nothing when none is held.
  void Discard();
  // Closes the file and keeps it.
  void Close() { file_.reset(); }

 private:
  std::wstring path_;
  CScopedKernelHandle file_;
  MD5 md5_;
};

// Whether path (itself, not what a link there leads to) is the file or folder held.
bool IsHeldAt(HANDLE held, const std::wstring& path);
// Deletes the file or (empty) folder that held, opened with DELETE access, holds, as long
// as path still leads to it: Wine deletes by the name the handle was opened with, so
// after a rename on the way it would delete whatever has taken that name. False, with
// the last error kept, when it stays.
bool DeleteHeldFile(HANDLE held, const std::wstring& path);
