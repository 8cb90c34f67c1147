#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/files/no_follow_file.h"
#include "framework/files/relative_open.h"
#include "framework/system/scoped_handle.h"

// A folder reached from a trusted root one name at a time, each name opened relative to
// its held parent and checked on the handles: a folder, not a link, directly inside its
// parent (by file id, not by the text of a path). What an elevated program does in a
// folder its user can write goes through such a folder, so that renaming a folder of the
// walk and putting a link in its place cannot send the work anywhere else.
namespace Utils {

enum class WalkResult {
  kOpened,
  kMissing,  // a level is not there (and was not to be made)
  kLinked,   // a level is a link, or leads out of its parent (ERROR_CANT_ACCESS_FILE)
  kRefused,  // outside the trusted root (ERROR_ACCESS_DENIED)
  kFailed,   // the open failed; the last error is the open's
  kBadName,  // a level's name is no single name of a folder ("..", "a|b", empty)
};

// "opened", "missing", "a link on the path", "outside the trusted root", "failed", "not a
// valid folder name".
const wchar_t* DescribeWalkResult(WalkResult result);

class CWalkedFolder {
 public:
  CWalkedFolder() = default;
  CWalkedFolder(CWalkedFolder&&) = default;
  CWalkedFolder& operator=(CWalkedFolder&&) = default;
  CWalkedFolder(const CWalkedFolder&) = delete;
  CWalkedFolder& operator=(const CWalkedFolder&) = delete;

  // root is opened by its path (the caller vouches for it: a folder the system names);
  // then each name of below ("a\b", may be empty) relative to its held parent. With
  // create, missing levels are made. On failure out holds no handle and its path() names
  // the level that stopped the walk.
  static WalkResult Open(const std::wstring& root, const std::wstring& below, bool create, CWalkedFolder* out);
  // One level down: name is a single path component. A link there is followed only when
  // administrators alone can change it and what holds it (IsLinkGuardedForAdministrators).
  WalkResult OpenChild(const std::wstring& name, bool create, CWalkedFolder* out) const;

  bool valid() const { return handle_.valid(); }
  HANDLE get() const { return handle_.get(); }
  // The root's path joined with the names walked, without a trailing backslash: for log
  // lines and for what must name the folder to another program.
  const std::wstring& path() const { return path_; }
  std::wstring Join(const std::wstring& name) const;

  // Files directly in this folder. A link at the name (or a file with a second name,
  // where a write would land in another file) is never written, deleted or followed.
  NoFollowOpen OpenFileForAppend(const std::wstring& name, CScopedKernelHandle* file) const;
  // Creates or replaces the file: written under a new name, then renamed over it.
  bool WriteWholeFile(const std::wstring& name, const std::string& bytes) const;
  // The same for a file that must never be seen emptied or cut short, not even after a
  // kill or a power cut (a program others start): written in full under
  // ReplacementName(name), where a file that a killed run left goes first, flushed to the
  // disk, renamed over name and the rename flushed. Any failure leaves the file at name as
  // it was and no temporary file; the last error is the failing step's.
  bool ReplaceFileWhole(const std::wstring& name, const std::string& bytes) const;
  // True when the file is gone (or was not there). A link is not deleted through.
  bool DeleteChildFile(const std::wstring& name) const;
  // A file or folder of this folder renamed within it.
  bool RenameChild(const std::wstring& name, const std::wstring& new_name, bool replace = false) const;
  // Names of the folders directly in this one, links left out.
  bool ListChildFolders(std::vector<std::wstring>* names) const;
  // The tree delete (tree_delete.h) of a folder of this one, from this held folder.
  bool DeleteChildTree(const std::wstring& name, const std::wstring& in_use_marker = std::wstring()) const;
  // Removes this folder when it is empty; the handle goes with it.
  bool DeleteSelfIfEmpty();

 private:
  bool WriteAndRename(const std::wstring& name, const std::wstring& temporary, const std::string& bytes,
                      bool durable) const;
  bool OpenThroughAdministratorsLink(const std::wstring& name, const std::wstring& path, HeldEntry* folder) const;

  CScopedKernelHandle handle_;
  std::wstring path_;
};

// "<name>.tmp": the temporary name ReplaceFileWhole writes name under. Whoever removes a
// folder's files removes a file of that name too: a run killed before its rename left it.
std::wstring ReplacementName(const std::wstring& name);

// Tests only: called by ReplaceFileWhole with the temporary file's path once its bytes are
// written and flushed, before the rename; false (with a last error set) fails it there.
void SetReplaceHookForTesting(std::function<bool(const std::wstring& path)> hook);

// Tests only: called by OpenChild after a level was opened and before it is checked (with
// the level's path), so that a test can swap the level for a link right there.
void SetWalkHookForTesting(void (*hook)(const std::wstring& path));

}  // namespace Utils
