#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

// A folder this run made under a unique name and holds open until it removes it again:
// not shared for deleting, so nobody can rename it (and put another folder or a link in
// its place) while it is held, and removed through the hold, so that the removal never
// follows a link to somewhere else.
class CHeldFolder {
 public:
  CHeldFolder() = default;
  CHeldFolder(const CHeldFolder&) = delete;
  CHeldFolder& operator=(const CHeldFolder&) = delete;

  // Makes parent\<prefix><GUID> anew (never a name that exists already); with
  // admin_only, readable and writable by administrators and SYSTEM only. False, with
  // the last error kept, when no folder could be made and held.
  bool CreateUnique(const std::wstring& parent, const std::wstring& prefix, bool admin_only);
  // Removes the folder when it is empty and lets it go (path() is empty again); false,
  // with the last error kept, when it stays.
  bool RemoveIfEmpty();

  // Empty until a folder is made.
  const std::wstring& path() const { return path_; }
  HANDLE get() const { return folder_.get(); }

 private:
  std::wstring path_;
  CScopedKernelHandle folder_;
};
