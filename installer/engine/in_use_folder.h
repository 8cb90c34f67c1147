#pragma once

#include <string>

#include "framework/system/scoped_handle.h"
#include "installer/engine/held_folder.h"

// A fresh folder of one run (in the temporary folder, or in an elevated run's work
// folder), held (see CHeldFolder) and marked as in use by an open lock file shared with
// nobody (Utils::CreateInUseMark). A run that is killed leaves its folder,
// and with it whatever it had written there; RemoveLeftovers tells those from the folders
// of runs still going, whose lock nobody else can delete.
class CInUseFolder {
 public:
  CInUseFolder() = default;
  // As Remove.
  ~CInUseFolder();
  CInUseFolder(const CInUseFolder&) = delete;
  CInUseFolder& operator=(const CInUseFolder&) = delete;

  // Makes parent\<prefix><GUID> with its lock; false, with the last error kept, when
  // none could be made.
  bool Create(const std::wstring& parent, const std::wstring& prefix, bool admin_only);
  // Deletes the lock and then the folder when nothing else is left in it (path() is
  // empty again); false, with the last error kept, when the folder stays.
  bool Remove();

  // Empty until a folder is made.
  const std::wstring& path() const { return folder_.path(); }

  // Deletes the folders <user's temporary folder>\<prefix><GUID> that earlier runs
  // left; a folder whose lock is held stays whole. what names them in the log.
  static void RemoveLeftovers(const std::wstring& prefix, const wchar_t* what);

 private:
  CHeldFolder folder_;
  CScopedKernelHandle lock_;
};
