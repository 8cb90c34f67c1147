#pragma once

#include <shobjidl.h>

#include <string>

// The application user model id of a shell link, kept in its property store. Wine
// keeps no such value (it cannot be read back), so the shortcut functions reach the
// store only through this class and tests can put a recorder in its place.
class CShortcutAppIdStore {
 public:
  virtual ~CShortcutAppIdStore() = default;

  // Writes and commits the id; false when the store or the value cannot be had.
  virtual bool Write(IShellLinkW* link, const std::wstring& app_id);
  // False when the link has no readable id.
  virtual bool Read(IShellLinkW* link, std::wstring* app_id);

  // The store in use; SetForTesting(nullptr) puts the real one back.
  static CShortcutAppIdStore* Get();
  static void SetForTesting(CShortcutAppIdStore* store);
};
