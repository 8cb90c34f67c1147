#include "framework/files/tree_delete.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"

namespace {

const NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
const NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);

Utils::TreeDeleteHook& Hook() {
  static Utils::TreeDeleteHook hook;
  return hook;
}

void RunHook(Utils::TreeDeleteStage stage, const std::wstring& folder) {
  if (Hook()) Hook()(stage, folder);
}

// What an entry is opened as: a folder of the tree (listed first, deleted once empty), a
// file, a link to remove, a folder between the caller's root and the tree that is only
// passed through, or an already held folder opened again to be deleted.
enum class Kind { kDirectory, kFile, kLink, kPassage, kSelf };

struct Entry {
  std::wstring name;
  DWORD attributes;
};

// An entry opened relative to its held parent, and what the handle says it is.
struct Opened {
  CScopedKernelHandle handle;
  DWORD attributes = 0;
  std::wstring final_path;
  bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};

bool SameText(const wchar_t* a, size_t a_length, const std::wstring& b) {
  return CompareStringOrdinal(a, static_cast<int>(a_length), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring TrimTrailingSeparators(std::wstring path) {
  while (!path.empty() && Utils::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// The kernel's own name of what the handle is (\Device\HarddiskVolume3\...): only ever
// compared with a parent's name got the same way, and, unlike the drive-letter form, it
// needs no question to the mount manager for every entry of the tree. Not capped: a tree
// may be deeper than MAX_PATH.
std::wstring FinalPathOf(HANDLE handle) {
  return TrimTrailingSeparators(Utils::GetHandleFinalPath(handle, FILE_NAME_OPENED | VOLUME_NAME_NT));
}

DWORD AttributesOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.FileAttributes;
}

// The handle's final path names an entry directly inside the held parent. Windows opens a
// link itself (it shows as a reparse point and never gets here); Wine ignores
// FILE_OPEN_REPARSE_POINT and opens the target, whose final path then lies elsewhere, and
// a folder renamed away under a held handle gives no final path at all.
bool IsDirectChild(const std::wstring& child_final, const std::wstring& parent_final) {
  const size_t cut = child_final.find_last_of(L'\\');
  return cut != std::wstring::npos && cut + 1 < child_final.size() && !parent_final.empty() &&
         SameText(child_final.c_str(), cut, parent_final);
}

// NtCreateFile relative to the held parent: the name is looked up in that very folder,
// whatever its path leads to by now. An empty name opens the held folder itself again.
NTSTATUS OpenRelative(HANDLE parent, const std::wstring& name, Kind kind, Opened* opened) {
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<PWSTR>(name.c_str());
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
  switch (kind) {
    case Kind::kDirectory:
    case Kind::kPassage:
      // No delete access while listing: a process whose current directory is the folder
      // shares it only for reading and writing, and the files in it must go all the same.
      access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
      options |= FILE_DIRECTORY_FILE;
      break;
    case Kind::kSelf:
      access |= DELETE | FILE_WRITE_ATTRIBUTES;
      break;
    case Kind::kFile:
      access |= DELETE | FILE_WRITE_ATTRIBUTES;
      options |= FILE_NON_DIRECTORY_FILE;
      break;
    case Kind::kLink:
      break;
  }
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status = NtCreateFile(&handle, access, &object, &io, nullptr, 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_OPEN, options, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return status;
  }
  opened->handle.reset(handle);
  opened->attributes = AttributesOf(handle);
  if (kind != Kind::kSelf && !opened->IsLink()) opened->final_path = FinalPathOf(handle);
  return status;
}

bool IsGone(NTSTATUS status) {
  return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound;
}

bool Dispose(HANDLE handle) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

void ClearReadOnly(const Opened& opened) {
  if (opened.attributes == INVALID_FILE_ATTRIBUTES || !(opened.attributes & FILE_ATTRIBUTE_READONLY)) {
    return;
  }
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = opened.attributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(opened.handle.get(), FileBasicInfo, &basic, sizeof(basic));
}

void LogDirectoryFailed(const std::wstring& path) {
  LogError(L"Delete directory '%s' failed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
}

void LogLeadsElsewhere(const std::wstring& path, const Opened& opened) {
  LogError(L"Delete '%s' skipped, it leads to '%s', out of its folder", path.c_str(),
           opened.final_path.c_str());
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
bool RemoveLink(const Opened& opened, const std::wstring& path) {
  if (!opened.IsLink()) {
    LogWarn(L"Delete link '%s' skipped, it cannot be removed without touching what it points at",
            path.c_str());
    return false;
  }
  Opened self;
  if (NT_SUCCESS(OpenRelative(opened.handle.get(), std::wstring(), Kind::kSelf, &self))) {
    ClearReadOnly(self);
    if (Dispose(self.handle.get())) return true;
  }
  LogDirectoryFailed(path);
  return false;
}

bool ListEntries(HANDLE folder, std::vector<Entry>* entries) {
  std::vector<LONGLONG> buffer(8192);  // 64 KB, aligned for the records
  FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, info_class, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    info_class = FileIdBothDirectoryInfo;
    const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries->push_back({name, record->FileAttributes});
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
}

void DeleteContents(const Opened& folder, const std::wstring& path, bool delay_until_reboot);

// The very folder that was listed, opened again with delete access now that it is empty.
bool DeleteHeldFolder(const Opened& folder, const std::wstring& path) {
  Opened self;
  if (NT_SUCCESS(OpenRelative(folder.handle.get(), std::wstring(), Kind::kSelf, &self)) &&
      Dispose(self.handle.get())) {
    return true;
  }
  LogDirectoryFailed(path);
  return false;
}

void DeleteEntry(const Opened& folder, const std::wstring& path, const Entry& entry,
                 bool delay_until_reboot) {
  const std::wstring entry_path = Utils::JoinPath(path, entry.name);
  Kind kind = Kind::kFile;
  if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    kind = Kind::kLink;
  } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = Kind::kDirectory;
  }
  Opened opened;
  const NTSTATUS status = OpenRelative(folder.handle.get(), entry.name, kind, &opened);
  if (IsGone(status)) return;
  if (!NT_SUCCESS(status)) {
    if (kind == Kind::kFile) {
      FileFailed(entry_path, delay_until_reboot);
    } else {
      LogDirectoryFailed(entry_path);
    }
    return;
  }
  // A folder or file swapped for a link after the listing is removed as a link too.
  if (kind == Kind::kLink || opened.IsLink()) {
    RemoveLink(opened, entry_path);
    return;
  }
  if (!IsDirectChild(opened.final_path, folder.final_path)) {
    LogLeadsElsewhere(entry_path, opened);
    return;
  }
  if (kind == Kind::kDirectory) {
    DeleteContents(opened, entry_path, delay_until_reboot);
    DeleteHeldFolder(opened, entry_path);
    return;
  }
  ClearReadOnly(opened);
  if (!Dispose(opened.handle.get())) FileFailed(entry_path, delay_until_reboot);
}

void DeleteContents(const Opened& folder, const std::wstring& path, bool delay_until_reboot) {
  std::vector<Entry> entries;
  if (!ListEntries(folder.handle.get(), &entries)) {
    LogError(L"List directory '%s' failed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
  }
  RunHook(Utils::TreeDeleteStage::kListed, path);
  // Each entry's handle is closed before the next: a folder goes only once nothing in it
  // is held open any more, by anyone.
  for (const Entry& entry : entries) DeleteEntry(folder, path, entry, delay_until_reboot);
}

// The names of the folders from root down to the tree's own; empty when directory is not
// below root or a name would not stay inside its folder ("..").
std::vector<std::wstring> ComponentsBelow(const std::wstring& root, const std::wstring& directory) {
  std::vector<std::wstring> components;
  if (root.empty() || directory.size() <= root.size() + 1 ||
      !SameText(directory.c_str(), root.size(), root) || !Utils::IsPathSeparator(directory[root.size()])) {
    return components;
  }
  std::wstring component;
  for (size_t i = root.size() + 1; i <= directory.size(); ++i) {
    if (i == directory.size() || Utils::IsPathSeparator(directory[i])) {
      if (!component.empty()) components.push_back(component);
      component.clear();
    } else {
      component += directory[i];
    }
  }
  for (const std::wstring& name : components) {
    if (!Utils::IsSinglePathComponent(name)) return std::vector<std::wstring>();
  }
  return components;
}

}  // namespace

namespace Utils {

bool DeleteDirectoryUnder(const std::wstring& root, const std::wstring& directory,
                          const std::wstring& in_use_marker, bool delay_until_reboot) {
  const std::wstring root_path = TrimTrailingSeparators(root);
  const std::wstring tree = TrimTrailingSeparators(directory);
  RunHook(TreeDeleteStage::kStarting, tree);
  const std::vector<std::wstring> components = ComponentsBelow(root_path, tree);
  if (components.empty()) {
    LogError(L"Delete directory '%s' is not a folder below '%s', skip", directory.c_str(), root.c_str());
    return false;
  }
  // The root is the caller's known folder: trusted, links and all.
  Opened held;
  held.handle.reset(CreateFileW(EnsureTrailingBackslash(root_path).c_str(),
                                FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held.handle.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    LogDirectoryFailed(tree);
    return false;
  }
  held.final_path = FinalPathOf(held.handle.get());
  std::wstring path = root_path;
  for (size_t i = 0; i < components.size(); ++i) {
    const bool top = i + 1 == components.size();
    path = JoinPath(path, components[i]);
    Opened next;
    const NTSTATUS status =
        OpenRelative(held.handle.get(), components[i], top ? Kind::kDirectory : Kind::kPassage, &next);
    if (IsGone(status)) return true;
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
    if (!IsDirectChild(next.final_path, held.final_path)) {
      LogLeadsElsewhere(path, next);
      return false;
    }
    held = std::move(next);
  }
  RunHook(TreeDeleteStage::kChecked, tree);

  if (!in_use_marker.empty()) {
    Opened marker;
    const NTSTATUS status = OpenRelative(held.handle.get(), in_use_marker, Kind::kFile, &marker);
    if (!IsGone(status) && (!NT_SUCCESS(status) || !Dispose(marker.handle.get()))) {
      LogInfo(L"Delete directory '%s' skipped, it is in use", tree.c_str());
      return false;
    }
  }
  DeleteContents(held, tree, delay_until_reboot);
  return DeleteHeldFolder(held, tree);
}

void SetTreeDeleteHookForTesting(TreeDeleteHook hook) { Hook() = std::move(hook); }

}  // namespace Utils
