#include "framework/files/made_folders.h"

#include <algorithm>

#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/log/log.h"
#include "framework/system/folder_security.h"

namespace Utils {

namespace {

constexpr ACCESS_MASK kHeldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// Held shared with everyone, deleting included: the run's own later work on the folder
// (and other programs') is not to fail on this handle.
bool HoldShared(HANDLE folder, CScopedKernelHandle* held) {
  HeldEntry shared;
  if (!ReopenHeld(folder, RelativeOpen::kFolder, &shared)) return false;
  *held = std::move(shared.handle);
  return true;
}

}  // namespace

bool CMadeFolders::Make(const std::wstring& folder, bool with_parents, MadeFolderAcl acl) {
  folder_.reset();
  folder_made_ = false;
  // The missing names, the deepest first, up to the deepest level that is there.
  // As a path names it ("/" and ".." folded), as every later use of the text will.
  std::wstring there = GetFullPath(folder);
  while (there.size() > 3 && IsPathSeparator(there.back())) there.pop_back();
  std::vector<std::wstring> missing;
  while (GetFileAttributesW(there.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const size_t cut = there.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 2 || cut + 1 == there.size()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    missing.push_back(there.substr(cut + 1));
    there.resize(cut == 2 ? 3 : cut);
  }
  if (!with_parents && missing.size() > 1) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  CScopedKernelHandle parent(CreateFileW(EnsureTrailingBackslash(there).c_str(), kHeldAccess | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!parent.valid() || !GetFileInformationByHandle(parent.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (parent.valid()) SetLastError(ERROR_DIRECTORY);
    return false;
  }
  std::wstring path = there;
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    path = JoinPath(path, *name);
    CScopedKernelHandle made;
    const bool created = acl == MadeFolderAcl::kMachineWide
                             ? CreateMachineWideDirectoryIn(parent.get(), *name, path, kHeldAccess, &made)
                             : CreateHeldDirectoryIn(parent.get(), *name, path, kHeldAccess, &made);
    // A level made by someone else in between is theirs: neither taken nor gone through.
    if (!created) return false;
    Level level{path, CScopedKernelHandle()};
    if (!HoldShared(made.get(), &level.handle)) return false;
    made_.push_back(std::move(level));
    parent = std::move(made);
  }
  if (!HoldShared(parent.get(), &folder_)) return false;
  folder_made_ = !missing.empty();
  return true;
}

void CMadeFolders::RemoveEmpty() {
  folder_.reset();
  folder_made_ = false;
  // Each level goes once its last handle is closed, before the one above is looked at.
  for (auto level = made_.rbegin(); level != made_.rend(); ++level) {
    if (DeleteFolderIfEmpty(level->handle.get())) {
      LogInfo(L"CMadeFolders::RemoveEmpty, removed '%s'", level->path.c_str());
    }
    level->handle.reset();
  }
  made_.clear();
}

}  // namespace Utils
