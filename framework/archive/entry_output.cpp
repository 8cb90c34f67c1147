#include "framework/archive/entry_output.h"

#include <utility>

#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"

namespace Utils {

namespace {

const NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
const NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
// Enough for the folders an archive's entries alternate between (7-Zip orders a solid
// archive's files by their extension, across folders); each holds one handle.
const size_t kHeldFolders = 16;

// A name as a path names it: Windows drops a name's trailing dots and blanks there, and
// archives made elsewhere may carry them ("dot.", "dir./f.txt"). A name relative to a held
// folder would keep them, and Wine's names of such a handle would not match it. Names of
// dots and blanks only stay, to be refused.
std::wstring AsAPathNamesIt(const std::wstring& name) {
  const size_t end = name.find_last_not_of(L". ");
  return end == std::wstring::npos ? name : name.substr(0, end + 1);
}

// The folder names of below; "." names the folder it is in.
std::vector<std::wstring> FolderNames(const std::wstring& below) {
  std::vector<std::wstring> names;
  for (const std::wstring& name : SplitPathNames(below)) {
    if (name != L".") names.push_back(AsAPathNamesIt(name));
  }
  return names;
}

std::wstring JoinNames(const std::vector<std::wstring>& names, size_t count) {
  std::wstring joined;
  for (size_t i = 0; i < count; ++i) {
    if (i) joined += L'\\';
    joined += names[i];
  }
  return joined;
}

// What is at name in folder, before an entry's file is made there. A file of the
// destination's own goes (kOpened); a link, or a file with a second name elsewhere, stays
// and refuses the entry. A folder stays too: the file cannot be made then.
NoFollowOpen ClearName(const CWalkedFolder& folder, const std::wstring& name) {
  HeldEntry existing;
  const NTSTATUS status = OpenRelative(folder.get(), name, RelativeOpen::kFile, &existing);
  if (IsMissingStatus(status) || status == kStatusFileIsADirectory) return NoFollowOpen::kOpened;
  if (!NT_SUCCESS(status)) return NoFollowOpen::kFailed;
  if (existing.IsLink() || !IsDirectChild(folder.get(), name, existing.handle.get())) return NoFollowOpen::kLinked;
  if (!HasOneName(existing.handle.get())) return NoFollowOpen::kHardLinked;
  ClearReadOnly(existing);
  return DeleteThroughHandle(existing.handle.get()) ? NoFollowOpen::kOpened : NoFollowOpen::kFailed;
}

}  // namespace

CEntryOutput::CEntryOutput(std::wstring destination) : destination_(std::move(destination)) {}

CEntryOutput::HeldFolder* CEntryOutput::Find(const std::wstring& below) {
  for (HeldFolder& held : held_) {
    if (held.below == below) {
      held.used = ++uses_;
      return &held;
    }
  }
  return nullptr;
}

CEntryOutput::HeldFolder& CEntryOutput::Keep(std::wstring below, CWalkedFolder folder) {
  HeldFolder* slot = nullptr;
  if (held_.size() < kHeldFolders) {
    held_.emplace_back();
    slot = &held_.back();
  } else {
    slot = &held_.front();
    for (HeldFolder& held : held_) {
      if (held.used < slot->used) slot = &held;
    }
  }
  slot->below = std::move(below);
  slot->folder = std::move(folder);
  slot->used = ++uses_;
  return *slot;
}

WalkResult CEntryOutput::MakeFolder(const std::wstring& below, const CWalkedFolder** folder) {
  if (!root_.valid()) {
    const WalkResult opened = CWalkedFolder::Open(destination_, std::wstring(), false, &root_);
    if (opened != WalkResult::kOpened) {
      last_path_ = root_.path();
      return opened;
    }
  }
  const std::vector<std::wstring> names = FolderNames(below);
  const CWalkedFolder* from = &root_;
  size_t walked = 0;
  for (size_t count = names.size(); count > 0 && walked == 0; --count) {
    if (HeldFolder* held = Find(JoinNames(names, count))) {
      from = &held->folder;
      walked = count;
    }
  }
  if (walked < names.size()) {
    CWalkedFolder level;
    for (size_t i = walked; i < names.size(); ++i) {
      CWalkedFolder next;
      const WalkResult result = (i == walked ? *from : level).OpenChild(names[i], true, &next);
      if (result != WalkResult::kOpened) {
        last_path_ = next.path();
        return result;
      }
      level = std::move(next);
    }
    from = &Keep(JoinNames(names, names.size()), std::move(level)).folder;
  }
  last_path_ = from->path();
  if (folder) *folder = from;
  return WalkResult::kOpened;
}

NoFollowOpen CEntryOutput::CreateFile(const std::wstring& below, CScopedKernelHandle* file, bool* not_cleared) {
  file->reset();
  if (not_cleared) *not_cleared = false;
  const size_t slash = below.find_last_of(L"\\/");
  const std::wstring name = AsAPathNamesIt(slash == std::wstring::npos ? below : below.substr(slash + 1));
  const CWalkedFolder* folder = nullptr;
  const WalkResult walked =
      MakeFolder(slash == std::wstring::npos ? std::wstring() : below.substr(0, slash), &folder);
  if (walked == WalkResult::kLinked || walked == WalkResult::kRefused || walked == WalkResult::kBadName) return NoFollowOpen::kLinked;
  if (walked != WalkResult::kOpened) return NoFollowOpen::kFailed;
  last_path_ = folder->Join(name);
  if (!IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  // New, so the handle is a file made here; a link left at the name makes the create fail.
  HeldEntry made;
  NTSTATUS status = OpenRelative(folder->get(), name, RelativeOpen::kNewFile, &made);
  if (status == kStatusObjectNameCollision) {
    const NoFollowOpen cleared = ClearName(*folder, name);
    if (cleared != NoFollowOpen::kOpened) {
      if (not_cleared) *not_cleared = cleared == NoFollowOpen::kFailed;
      return cleared;
    }
    status = OpenRelative(folder->get(), name, RelativeOpen::kNewFile, &made);
  }
  if (!NT_SUCCESS(status)) return NoFollowOpen::kFailed;
  // Windows makes the name in the held folder itself; Wine judges it by the text of the
  // folder's path, which leads elsewhere once the folder is swapped for a link. What was
  // made is deleted again through its handle (under Wine by that path: it may miss).
  if (made.IsLink() || !IsDirectChild(folder->get(), name, made.handle.get())) {
    DeleteThroughHandle(made.handle.get());
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return NoFollowOpen::kLinked;
  }
  *file = std::move(made.handle);
  return NoFollowOpen::kOpened;
}

bool CEntryOutput::SetFolderAttributes(const std::wstring& below, DWORD attributes) {
  const CWalkedFolder* folder = nullptr;
  if (MakeFolder(below, &folder) != WalkResult::kOpened) return false;
  HeldEntry self;
  if (!ReopenHeld(folder->get(), RelativeOpen::kAttributes, &self)) return false;
  FILE_BASIC_INFO basic = {};  // zero times are left as they are
  // Zero attributes would be left as they are too; NORMAL is dropped beside any other.
  basic.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(self.handle.get(), FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

}  // namespace Utils
