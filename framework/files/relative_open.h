#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "framework/system/scoped_handle.h"

// Opening an entry by its name relative to a folder held open (NtCreateFile with the
// folder as root): Windows looks the name up in that very folder, wherever its path leads
// by now. Wine looks it up by the text of the folder's path, which a racing rename can
// send elsewhere, so what such an open yields is checked on handles before it is used
// (IsDirectChild, ReopenHeld). Shared by the tree delete and the folder walk.
namespace Utils {

enum class RelativeOpen {
  kFolder,     // to list or pass through; no delete access, so that a folder some
               // process has as its current directory still opens
  kNewFolder,  // made, never there before
  kFile,       // a file, with the right to delete it and clear its attributes
  kAppend,     // an existing file, for appending
  kNewFile,    // a file made by this open, for writing, with the right to delete it
  kAny,        // whatever is at the name, only to look at it
  kToDelete,   // whatever is at the name (the held folder itself for an empty name),
               // with the right to delete or rename it
  kSecurity,   // whatever is at the name, to read its owner and access list
  kThroughLink,  // the folder a link at the name leads to: only for a link that
                 // administrators alone can change
  kAttributes, // whatever is at the name, to set its times and attributes
};

// A reparse point that stands for another name (a symbolic link, a mount point): what the
// walks refuse. Other kinds (a cloud file's placeholder, a deduplicated file) are the
// entry itself. Wine shows its links with no tag, which no Windows reparse point has.
bool IsNameSurrogate(DWORD attributes, DWORD reparse_tag);

struct HeldEntry {
  CScopedKernelHandle handle;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  bool IsLink() const;
  bool IsFolder() const;
};

// On failure the last error is set from the status.
NTSTATUS OpenRelative(HANDLE parent, const std::wstring& name, RelativeOpen how, HeldEntry* opened);
// The same without reading the attributes (left INVALID_FILE_ATTRIBUTES): under Wine the
// first query on a handle fetches its descriptor from the server, which costs as much as
// the open itself.
NTSTATUS OpenRelativeNoAttributes(HANDLE parent, const std::wstring& name, RelativeOpen how, HeldEntry* opened);
bool IsMissingStatus(NTSTATUS status);

// The held entry itself opened again (for other access, or for a listing of its own),
// checked by file id to be that very entry: Wine reopens by the text of the entry's path,
// which may lead somewhere else by now.
bool ReopenHeld(HANDLE held, RelativeOpen how, HeldEntry* self);

// The handle is the entry that name is in parent right now, compared by identity, not by
// the text of a path. Windows opens a link itself (it shows as a reparse point); Wine
// ignores FILE_OPEN_REPARSE_POINT and opens the target, and a link to a file does not
// even show as a link in Wine's listing. So two checks: parent's own entry for name is
// not a link and has the handle's file id, and the folder the handle's final path names
// as its parent is parent (same volume and file id) with name as its last component. The
// second also covers Wine's delete, which goes by the path the open recorded.
bool IsDirectChild(HANDLE parent, const std::wstring& name, HANDLE child);

struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  ULONGLONG id = 0;  // 0 where the file system keeps no ids (FAT)
  bool IsLink() const { return IsNameSurrogate(attributes, reparse_tag); }
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
// The entry a directory record describes.
FolderEntry FolderEntryOfRecord(const FILE_ID_BOTH_DIR_INFO& record);
// Every entry of the folder but "." and ".." (folder_listing.h reads them a batch at a time).
bool ListFolderEntries(HANDLE folder, std::vector<FolderEntry>* entries);
// The folder's own entry for name, as its listing shows it; false when there is none.
bool FindFolderEntry(HANDLE folder, const std::wstring& name, FolderEntry* entry);

// The file has no second name (a hard link), where a write would land in another file too.
bool HasOneName(HANDLE file);

// Marks the entry behind the handle (opened with delete access) for deletion.
bool DeleteThroughHandle(HANDLE handle);
// Marks the held folder for deletion when it is empty (reopened for delete access and
// checked to be itself); it goes once every handle of it is closed.
bool DeleteFolderIfEmpty(HANDLE folder);
void ClearReadOnly(const HeldEntry& entry);

// The kernel's name of what the handle is (\Device\HarddiskVolume3\... on Windows,
// \??\C:\... under Wine), not capped at MAX_PATH as the final-path call is under Wine.
std::wstring ObjectNameOf(HANDLE handle);

// The handle's final path (drive-letter form, no "\\?\"), for log lines.
std::wstring FinalPathForLog(HANDLE handle);

}  // namespace Utils
