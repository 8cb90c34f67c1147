#pragma once

#include <windows.h>

#include <string>

#include "framework/files/walked_folder.h"
#include "framework/system/scoped_handle.h"

namespace Utils {

// The system's own temporary folder, found from the system alone: the machine's TEMP of
// the session manager's environment, %SystemRoot% in it expanded from the system's
// Windows folder; <Windows folder>\Temp when that is missing. Never the process
// environment or HKCU: an elevated run started with the user's environment would read
// a folder the user names.
std::wstring GetSystemTempRoot();

// The one folder an elevated run writes what it loads, starts or unpacks into:
// <system temp>\<prefix><GUID>, made in one call with an administrators-only descriptor
// and held from then on. Every level from the drive root to the system's Temp is
// checked on handles first: only administrators, SYSTEM or the system's installer
// account may delete, rename or re-own it. Users may add entries to the system's Temp,
// so the folder's own descriptor is what protects what is inside; with that, no path in
// it can be turned elsewhere and starting or loading from it by path is safe.
class CElevatedWorkFolder {
 public:
  CElevatedWorkFolder() = default;
  // As Remove.
  ~CElevatedWorkFolder();
  CElevatedWorkFolder(CElevatedWorkFolder&& other) noexcept;
  CElevatedWorkFolder& operator=(CElevatedWorkFolder&& other) noexcept;
  CElevatedWorkFolder(const CElevatedWorkFolder&) = delete;
  CElevatedWorkFolder& operator=(const CElevatedWorkFolder&) = delete;

  // False, with a log line naming the level, when a level above may be changed by
  // others or no folder could be made; nothing is made then.
  bool Create(const std::wstring& prefix);

  // Empty until a folder is made.
  const std::wstring& path() const { return path_; }
  HANDLE get() const { return folder_.get(); }
  std::wstring Join(const std::wstring& name) const;

  // Deletes everything inside and the folder, through the hold; path() is empty
  // afterwards. True when nothing is left.
  bool Remove();
  // Lets the hold go and leaves the folder with what the caller put in it: its removal
  // was arranged otherwise (at the next restart, say). The in-use mark goes.
  void Keep();

  // Deletes the folders <system temp>\<prefix><GUID> that killed runs left; the folder
  // of a run still going (held, its in-use mark held) stays whole.
  static void RemoveLeftovers(const std::wstring& prefix);

 private:
  std::wstring path_;
  std::wstring name_;
  CWalkedFolder root_;
  CScopedKernelHandle folder_;
  CScopedKernelHandle in_use_;
};

// root\below held, for what an elevated run keeps past its end, such as a log that must
// outlive the work folder: root is a folder of the system's (the common application
// data), every level from the drive root to it judged as the work folder's root is; each
// level of below is made administrators-only in its held parent when missing and must be
// administrators-only when there, judged on its handle. Users may make folders in the
// common application data before the product does: such a level is kRefused, with
// ERROR_ACCESS_DENIED, and nothing is made inside it.
WalkResult OpenAdminOnlyFolder(const std::wstring& root, const std::wstring& below, CWalkedFolder* out);

// Tests: the root used in place of the system's Temp; empty restores the real one.
void SetSystemTempRootForTesting(const std::wstring& root);

}  // namespace Utils
