#include "framework/files/tree_delete.h"

#include <windows.h>
#include <winternl.h>

#include <utility>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/folder_listing.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"

namespace {

using Utils::FolderEntry;
using Utils::HeldEntry;
using Utils::RelativeOpen;

const FILE_INFORMATION_CLASS kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);

Utils::TreeDeleteHook& Hook() {
  static Utils::TreeDeleteHook hook;
  return hook;
}

void RunHook(Utils::TreeDeleteStage stage, const std::wstring& folder) {
  if (Hook()) Hook()(stage, folder);
}

bool SameText(const wchar_t* a, size_t a_length, const std::wstring& b) {
  return CompareStringOrdinal(a, static_cast<int>(a_length), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring TrimTrailingSeparators(std::wstring path) {
  while (!path.empty() && Utils::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

void LogDirectoryFailed(const std::wstring& path) {
  LogError(L"Delete directory '%s' failed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
}

void LogLeadsElsewhere(const std::wstring& path, const HeldEntry& opened) {
  LogError(L"Delete '%s' skipped, it leads to '%s', out of its folder", path.c_str(),
           Utils::FinalPathForLog(opened.handle.get()).c_str());
}

void FileFailed(const std::wstring& path, bool delay_until_reboot) {
  LogError(L"Delete file '%s' failed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
  if (delay_until_reboot && !MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogError(L"Set restart delete file '%s' failed, error=%d", path.c_str(),
             static_cast<int>(GetLastError()));
  }
}

// Only a handle that shows the reparse point is the link itself; through any other (Wine
// opens the target) a delete would take the target.
bool RemoveLink(const HeldEntry& opened, const std::wstring& path) {
  if (!opened.IsLink()) {
    LogWarn(L"Delete link '%s' skipped, it cannot be removed without touching what it points at",
            path.c_str());
    return false;
  }
  HeldEntry self;
  if (Utils::ReopenHeld(opened.handle.get(), RelativeOpen::kToDelete, &self)) {
    Utils::ClearReadOnly(self);
    if (Utils::DeleteThroughHandle(self.handle.get())) return true;
  }
  LogDirectoryFailed(path);
  return false;
}

// The very folder that was listed, opened again with delete access now that it is empty.
bool DeleteHeldFolder(const HeldEntry& folder, const std::wstring& path) {
  HeldEntry self;
  if (Utils::ReopenHeld(folder.handle.get(), RelativeOpen::kToDelete, &self) &&
      Utils::DeleteThroughHandle(self.handle.get())) {
    return true;
  }
  LogDirectoryFailed(path);
  return false;
}

// Deeper folders are left: each level holds a handle while its entries go, and a tree
// planted to be deep must not exhaust the program that deletes it.
constexpr size_t kMaxDepth = 512;

// The tree's folders from its top down to the one being emptied, each held and listed a
// batch at a time, so that what a level keeps is bounded however large its folder; their
// paths are built only for what is logged.
class CTreeWalk {
 public:
  CTreeWalk(std::wstring tree, bool delay_until_reboot)
      : tree_(std::move(tree)), delay_until_reboot_(delay_until_reboot) {}

  // True when the top folder went.
  bool DeleteTree(HeldEntry top) {
    Enter(std::move(top), std::wstring());
    bool deleted = false;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.has_entry) {
        // The next entry is read before this one goes: a folder entered now puts its own
        // level on top, and this one carries on from the handle's position afterwards.
        const FolderEntry entry = std::move(level.entry);
        level.has_entry = level.listing.Next(&level.entry);
        DeleteEntry(entry);
        continue;
      }
      if (level.listing.failed()) {
        LogError(L"List directory '%s' failed, error=%d", PathOf(levels_.size()).c_str(),
                 static_cast<int>(level.listing.error()));
      }
      // Below a level left for its depth every folder stays: nothing to try or log.
      if (!level.keeps_deeper) {
        const bool gone = DeleteHeldFolder(level.folder, PathOf(levels_.size()));
        if (levels_.size() == 1) deleted = gone;
      }
      levels_.pop_back();
    }
    return deleted;
  }

 private:
  struct Level {
    explicit Level(HeldEntry held) : folder(std::move(held)), listing(folder.handle.get()) {}
    HeldEntry folder;
    std::wstring name;         // empty for the top
    size_t kernel_length = 0;  // of kernel_path_ while this level is the one emptied
    Utils::CFolderListing listing;
    FolderEntry entry;  // the next one to go, when has_entry
    bool has_entry = false;
    bool keeps_deeper = false;
  };

  // The path of the first count levels.
  std::wstring PathOf(size_t count) const {
    std::wstring path = tree_;
    for (size_t i = 1; i < count; ++i) path = Utils::JoinPath(path, levels_[i].name);
    return path;
  }
  std::wstring EntryPath(const std::wstring& name) const { return Utils::JoinPath(PathOf(levels_.size()), name); }

  void Enter(HeldEntry folder, const std::wstring& name) {
    if (levels_.empty()) {
      kernel_path_ = Utils::ObjectNameOf(folder.handle.get());
    } else {
      kernel_path_.resize(levels_.back().kernel_length);
      kernel_path_ += L'\\';
      kernel_path_ += name;
    }
    levels_.emplace_back(std::move(folder));
    Level& level = levels_.back();
    level.name = name;
    level.kernel_length = kernel_path_.size();
    level.has_entry = level.listing.Next(&level.entry);
    if (Hook()) RunHook(Utils::TreeDeleteStage::kListed, PathOf(levels_.size()));
  }

  // Whether the handle's kernel name is the folder's own with name after it. Wine names a
  // file reached through a link by the link's target, and deletes by that name: the name
  // shows it, where the file's id would not (Wine lists a link to a file with its target's).
  bool IsNamedInFolder(const std::wstring& name, HANDLE child) {
    kernel_path_.resize(levels_.back().kernel_length);
    const std::wstring child_name = Utils::ObjectNameOf(child);
    const size_t folder_length = kernel_path_.size();
    return folder_length != 0 && child_name.size() == folder_length + 1 + name.size() &&
           child_name[folder_length] == L'\\' && SameText(child_name.c_str(), folder_length, kernel_path_) &&
           SameText(child_name.c_str() + folder_length + 1, name.size(), name);
  }

  // Whether the opened entry is the one the listing just gave: the same file id, and for a
  // file also named as the entry of the folder (Wine lists a link to a file with its
  // target's id, a link to a folder as a link). Windows opens the name in the held folder
  // itself and Wine through the folder's descriptor, so this needs no further open; an
  // entry replaced since the listing, a volume without ids or a folder renamed meanwhile
  // is asked of the folder afresh.
  bool IsListedChild(const FolderEntry& listed, HANDLE child) {
    FILE_INTERNAL_INFORMATION id = {};
    IO_STATUS_BLOCK io = {};
    if (listed.id != 0 &&
        NT_SUCCESS(NtQueryInformationFile(child, &io, &id, sizeof(id), kFileInternalInformation)) &&
        static_cast<ULONGLONG>(id.IndexNumber.QuadPart) == listed.id &&
        (listed.IsFolder() || IsNamedInFolder(listed.name, child))) {
      return true;
    }
    return Utils::IsDirectChild(levels_.back().folder.handle.get(), listed.name, child);
  }

  // A plain file as listed, the common case: one open, its name checked, the delete on that
  // handle. Its attributes are not read: the open takes no folder, and a link the open
  // reaches shows in the name (Wine) or is the link itself (Windows). False when the file
  // is to go the careful way: an open failed, a name that leads elsewhere, a delete
  // refused.
  bool DeleteListedFile(const FolderEntry& entry) {
    HeldEntry opened;
    const NTSTATUS status = Utils::OpenRelativeNoAttributes(levels_.back().folder.handle.get(), entry.name,
                                                            RelativeOpen::kFile, &opened);
    if (Utils::IsMissingStatus(status)) return true;
    return NT_SUCCESS(status) && IsNamedInFolder(entry.name, opened.handle.get()) &&
           Utils::DeleteThroughHandle(opened.handle.get());
  }

  void LeaveDeeper(const std::wstring& name) {
    LogWarn(L"Delete directory '%s' left, it lies deeper than %d levels", EntryPath(name).c_str(),
            static_cast<int>(kMaxDepth));
    for (Level& level : levels_) level.keeps_deeper = true;
  }

  // Each entry's handle is closed before the next: a folder goes only once nothing in it
  // is held open any more, by anyone.
  void DeleteEntry(const FolderEntry& entry) {
    const bool plain_file = !entry.IsLink() && !entry.IsFolder() && !(entry.attributes & FILE_ATTRIBUTE_READONLY);
    if (plain_file && DeleteListedFile(entry)) return;
    const Level& level = levels_.back();
    RelativeOpen how = RelativeOpen::kFile;
    if (entry.IsLink()) {
      how = RelativeOpen::kAny;
    } else if (entry.IsFolder()) {
      how = RelativeOpen::kFolder;
    }
    HeldEntry opened;
    const NTSTATUS status = Utils::OpenRelative(level.folder.handle.get(), entry.name, how, &opened);
    if (Utils::IsMissingStatus(status)) return;
    if (!NT_SUCCESS(status)) {
      if (how == RelativeOpen::kFile) {
        FileFailed(EntryPath(entry.name), delay_until_reboot_);
      } else {
        LogDirectoryFailed(EntryPath(entry.name));
      }
      return;
    }
    // A folder or file swapped for a link after the listing is removed as a link too.
    if (how == RelativeOpen::kAny || opened.IsLink()) {
      RemoveLink(opened, EntryPath(entry.name));
      return;
    }
    if (!IsListedChild(entry, opened.handle.get())) {
      LogLeadsElsewhere(EntryPath(entry.name), opened);
      return;
    }
    if (how == RelativeOpen::kFolder) {
      if (levels_.size() >= kMaxDepth) {
        LeaveDeeper(entry.name);
        return;
      }
      Enter(std::move(opened), entry.name);
      return;
    }
    Utils::ClearReadOnly(opened);
    if (!Utils::DeleteThroughHandle(opened.handle.get())) FileFailed(EntryPath(entry.name), delay_until_reboot_);
  }

  const std::wstring tree_;
  const bool delay_until_reboot_;
  std::vector<Level> levels_;
  std::wstring kernel_path_;  // the kernel's name of the folder being emptied
};

// The names of the folders from root down to the tree's own; empty when directory is not
// below root.
std::vector<std::wstring> ComponentsBelow(const std::wstring& root, const std::wstring& directory) {
  if (root.empty() || directory.size() <= root.size() + 1 ||
      !SameText(directory.c_str(), root.size(), root) || !Utils::IsPathSeparator(directory[root.size()])) {
    return std::vector<std::wstring>();
  }
  return Utils::SplitPathNames(directory.substr(root.size() + 1));
}

// The marker is deleted as any entry is: a link at its name, or a name that leads out of
// the tree, is not the marker, and keeps the tree whole.
bool DeleteMarker(HANDLE tree_folder, const std::wstring& tree, const std::wstring& marker) {
  HeldEntry opened;
  const NTSTATUS status = Utils::OpenRelative(tree_folder, marker, RelativeOpen::kFile, &opened);
  if (Utils::IsMissingStatus(status)) return true;
  if (NT_SUCCESS(status) && (opened.IsLink() || !Utils::IsDirectChild(tree_folder, marker, opened.handle.get()))) {
    LogLeadsElsewhere(Utils::JoinPath(tree, marker), opened);
    return false;
  }
  if (!NT_SUCCESS(status) || !Utils::DeleteThroughHandle(opened.handle.get())) {
    LogInfo(L"Delete directory '%s' skipped, it is in use", tree.c_str());
    return false;
  }
  return true;
}

// The tree named by names below the held root folder: each name opened relative to the
// one above it and checked, then the top emptied and deleted.
bool DeleteBelow(HANDLE root, const std::wstring& root_path, const std::vector<std::wstring>& names,
                 const std::wstring& tree, const std::wstring& in_use_marker, bool delay_until_reboot) {
  HeldEntry held;
  std::wstring path = root_path;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool top = i + 1 == names.size();
    const HANDLE parent = i == 0 ? root : held.handle.get();
    path = Utils::JoinPath(path, names[i]);
    HeldEntry next;
    const NTSTATUS status = Utils::OpenRelative(parent, names[i], RelativeOpen::kFolder, &next);
    if (Utils::IsMissingStatus(status)) return true;
    if (!NT_SUCCESS(status)) {
      LogDirectoryFailed(path);
      return false;
    }
    if (next.IsLink()) {
      if (!top) {
        LogError(L"Delete directory '%s' skipped, '%s' is a link", tree.c_str(), path.c_str());
        return false;
      }
      // A link given as the tree is not the tree. Nothing is scheduled for the restart,
      // which might not tell a link from a folder.
      LogWarn(L"Delete directory '%s' is a link, remove the link only", tree.c_str());
      return RemoveLink(next, path);
    }
    if (!Utils::IsDirectChild(parent, names[i], next.handle.get())) {
      LogLeadsElsewhere(path, next);
      return false;
    }
    held = std::move(next);
  }
  RunHook(Utils::TreeDeleteStage::kChecked, tree);
  if (!in_use_marker.empty() && !DeleteMarker(held.handle.get(), tree, in_use_marker)) return false;
  return CTreeWalk(tree, delay_until_reboot).DeleteTree(std::move(held));
}

bool AreSingleNames(const std::vector<std::wstring>& names) {
  if (names.empty()) return false;
  for (const std::wstring& name : names) {
    if (!Utils::IsSinglePathComponent(name)) return false;
  }
  return true;
}

}  // namespace

namespace Utils {

bool DeleteDirectoryUnder(const std::wstring& root, const std::wstring& directory,
                          const std::wstring& in_use_marker, bool delay_until_reboot) {
  const std::wstring root_path = TrimTrailingSeparators(root);
  const std::wstring tree = TrimTrailingSeparators(directory);
  RunHook(TreeDeleteStage::kStarting, tree);
  const std::vector<std::wstring> names = ComponentsBelow(root_path, tree);
  if (!AreSingleNames(names)) {
    LogError(L"Delete directory '%s' is not a folder below '%s', skip", directory.c_str(), root.c_str());
    return false;
  }
  // The root is the caller's known folder: trusted, links and all.
  CWalkedFolder held;
  const WalkResult opened = CWalkedFolder::Open(root_path, std::wstring(), false, &held);
  if (opened == WalkResult::kMissing) return true;
  if (opened != WalkResult::kOpened) {
    LogDirectoryFailed(tree);
    return false;
  }
  return DeleteBelow(held.get(), root_path, names, tree, in_use_marker, delay_until_reboot);
}

bool DeleteDirectoryUnder(const CWalkedFolder& root, const std::wstring& below,
                          const std::wstring& in_use_marker, bool delay_until_reboot) {
  const std::vector<std::wstring> names = Utils::SplitPathNames(below);
  std::wstring tree = root.path();
  for (const std::wstring& name : names) tree = JoinPath(tree, name);
  RunHook(TreeDeleteStage::kStarting, tree);
  if (!root.valid() || !AreSingleNames(names)) {
    LogError(L"Delete directory '%s' is not a folder below '%s', skip", tree.c_str(), root.path().c_str());
    return false;
  }
  return DeleteBelow(root.get(), root.path(), names, tree, in_use_marker, delay_until_reboot);
}

void SetTreeDeleteHookForTesting(TreeDeleteHook hook) { Hook() = std::move(hook); }

}  // namespace Utils
