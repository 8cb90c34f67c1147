#include "framework/files/tree_delete.h"

#include <windows.h>
#include <winternl.h>

#include <utility>
#include <vector>

#include "framework/files/directory_utils.h"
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

// The tree's folders from its top down to the one being emptied, each held and listed;
// their paths are built only for what is logged.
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
      if (level.next < level.entries.size()) {
        DeleteEntry(level.entries[level.next++]);
        continue;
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
    HeldEntry folder;
    std::wstring name;  // empty for the top
    std::vector<FolderEntry> entries;
    size_t next = 0;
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
    levels_.emplace_back();
    Level& level = levels_.back();
    level.folder = std::move(folder);
    level.name = name;
    if (!Utils::ListFolderEntries(level.folder.handle.get(), &level.entries)) {
      LogError(L"List directory '%s' failed, error=%d", PathOf(levels_.size()).c_str(),
               static_cast<int>(GetLastError()));
    }
    if (Hook()) RunHook(Utils::TreeDeleteStage::kListed, PathOf(levels_.size()));
  }

  void LeaveDeeper(const std::wstring& name) {
    LogWarn(L"Delete directory '%s' left, it lies deeper than %d levels", EntryPath(name).c_str(),
            static_cast<int>(kMaxDepth));
    for (Level& level : levels_) level.keeps_deeper = true;
  }

  // Each entry's handle is closed before the next: a folder goes only once nothing in it
  // is held open any more, by anyone.
  void DeleteEntry(const FolderEntry& entry) {
    const HANDLE folder = levels_.back().folder.handle.get();
    RelativeOpen how = RelativeOpen::kFile;
    if (entry.IsLink()) {
      how = RelativeOpen::kAny;
    } else if (entry.IsFolder()) {
      how = RelativeOpen::kFolder;
    }
    HeldEntry opened;
    const NTSTATUS status = Utils::OpenRelative(folder, entry.name, how, &opened);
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
    if (!Utils::IsDirectChild(folder, entry.name, opened.handle.get())) {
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
