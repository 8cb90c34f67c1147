#include "framework/files/walked_folder.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/files/tree_delete.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace Utils {

namespace {

const NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
const FILE_INFORMATION_CLASS kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

void (*g_walk_hook)(const std::wstring& path) = nullptr;

std::function<bool(const std::wstring& path)>& ReplaceHook() {
  static std::function<bool(const std::wstring& path)> hook;
  return hook;
}

std::wstring TrimTrailingSeparators(std::wstring path) {
  while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// Opens name, or makes it when missing and asked to: a create never goes through a link,
// and one made by someone else in between is opened the next time round.
NTSTATUS OpenOrMake(HANDLE parent, const std::wstring& name, RelativeOpen open, RelativeOpen make, bool create,
                    HeldEntry* opened, bool* made) {
  *made = false;
  NTSTATUS status = OpenRelative(parent, name, open, opened);
  for (int attempt = 0; attempt < 2 && create && IsMissingStatus(status); ++attempt) {
    status = OpenRelative(parent, name, make, opened);
    *made = NT_SUCCESS(status);
    if (status != kStatusObjectNameCollision) break;
    status = OpenRelative(parent, name, open, opened);
  }
  return status;
}

// A short write is written on: on a full disk the next write fails with the disk's error.
bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
    DWORD done = 0;
    if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    written += done;
  }
  return true;
}

// The entry behind handle renamed to name in folder (relative to its handle). Wine's
// SetFileInformationByHandle takes no FileRenameInfo; the native call works on both.
bool RenameInto(HANDLE entry, HANDLE folder, const std::wstring& name, bool replace) {
  struct RenameInformation {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG file_name_length;
    WCHAR file_name[1];
  };
  std::vector<BYTE> buffer(sizeof(RenameInformation) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->replace_if_exists = replace ? TRUE : FALSE;
  info->root_directory = folder;
  info->file_name_length = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  memcpy(info->file_name, name.c_str(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status = NtSetInformationFile(entry, &io, info, static_cast<ULONG>(buffer.size()),
                                               kFileRenameInformation);
  if (!NT_SUCCESS(status)) SetLastError(RtlNtStatusToDosError(status));
  return NT_SUCCESS(status);
}

}  // namespace

const wchar_t* DescribeWalkResult(WalkResult result) {
  switch (result) {
    case WalkResult::kOpened:
      return L"opened";
    case WalkResult::kMissing:
      return L"missing";
    case WalkResult::kLinked:
      return L"a link on the path";
    case WalkResult::kRefused:
      return L"outside the trusted root";
    case WalkResult::kFailed:
      return L"failed";
    case WalkResult::kBadName:
      return L"not a valid folder name";
  }
  return L"failed";
}

WalkResult CWalkedFolder::Open(const std::wstring& root, const std::wstring& below, bool create,
                               CWalkedFolder* out) {
  out->handle_.reset();
  out->path_ = TrimTrailingSeparators(root);
  if (out->path_.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return WalkResult::kBadName;
  }
  CWalkedFolder walked;
  walked.path_ = out->path_;
  walked.handle_.reset(CreateFileW(EnsureTrailingBackslash(walked.path_).c_str(),
                                   FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!walked.handle_.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WalkResult::kMissing
                                                                           : WalkResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(walked.handle_.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return WalkResult::kFailed;
  }
  for (const std::wstring& name : SplitPathNames(below)) {
    CWalkedFolder next;
    const WalkResult result = walked.OpenChild(name, create, &next);
    if (result != WalkResult::kOpened) {
      out->path_ = next.path_;
      return result;
    }
    walked = std::move(next);
  }
  *out = std::move(walked);
  return WalkResult::kOpened;
}

WalkResult CWalkedFolder::OpenChild(const std::wstring& name, bool create, CWalkedFolder* out) const {
  out->handle_.reset();
  out->path_ = Join(name);
  if (!IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return WalkResult::kBadName;
  }
  if (!valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WalkResult::kFailed;
  }
  HeldEntry opened;
  bool made = false;
  const NTSTATUS status =
      OpenOrMake(get(), name, RelativeOpen::kFolder, RelativeOpen::kNewFolder, create, &opened, &made);
  if (IsMissingStatus(status)) return WalkResult::kMissing;
  if (!NT_SUCCESS(status)) return WalkResult::kFailed;
  if (g_walk_hook) g_walk_hook(out->path_);
  if ((opened.IsLink() || !opened.IsFolder() || !IsDirectChild(get(), name, opened.handle.get())) &&
      !OpenThroughAdministratorsLink(name, out->path_, &opened)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return WalkResult::kLinked;
  }
  out->handle_ = std::move(opened.handle);
  return WalkResult::kOpened;
}

// A profile an administrator moved to another disk leaves a link at its old name; a link
// that anyone else can change, or that sits in a folder anyone else can change, could be
// turned anywhere between the check and the use, and stops the walk.
bool CWalkedFolder::OpenThroughAdministratorsLink(const std::wstring& name, const std::wstring& path,
                                                  HeldEntry* folder) const {
  FolderEntry entry;
  HeldEntry link;
  HeldEntry parent;
  if (!FindFolderEntry(get(), name, &entry) || !entry.IsLink() || !entry.IsFolder() ||
      !NT_SUCCESS(OpenRelative(get(), name, RelativeOpen::kSecurity, &link)) ||
      !ReopenHeld(get(), RelativeOpen::kSecurity, &parent) ||
      !IsLinkGuardedForAdministrators(parent.handle.get(), path_, link.handle.get(), path)) {
    return false;
  }
  HeldEntry target;
  if (!NT_SUCCESS(OpenRelative(get(), name, RelativeOpen::kThroughLink, &target)) || !target.IsFolder() ||
      target.IsLink()) {
    return false;
  }
  *folder = std::move(target);
  return true;
}

std::wstring CWalkedFolder::Join(const std::wstring& name) const { return JoinPath(path_, name); }

NoFollowOpen CWalkedFolder::OpenFileForAppend(const std::wstring& name, CScopedKernelHandle* file) const {
  file->reset();
  if (!valid() || !IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  HeldEntry opened;
  bool made = false;
  const NTSTATUS status =
      OpenOrMake(get(), name, RelativeOpen::kAppend, RelativeOpen::kNewFile, true, &opened, &made);
  if (!NT_SUCCESS(status)) return NoFollowOpen::kFailed;
  if (g_walk_hook) g_walk_hook(Join(name));
  NoFollowOpen result = NoFollowOpen::kOpened;
  if (opened.IsLink() || opened.IsFolder() || !IsDirectChild(get(), name, opened.handle.get())) {
    result = NoFollowOpen::kLinked;
  } else if (!HasOneName(opened.handle.get())) {
    result = NoFollowOpen::kHardLinked;
  }
  if (result != NoFollowOpen::kOpened) {
    // Only a file this call made, checked to be where it was made, is removed again.
    if (made && result == NoFollowOpen::kHardLinked) DeleteThroughHandle(opened.handle.get());
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return result;
  }
  if (made) {
    // Writes go to the end, and the right to delete is dropped: the same file, checked to
    // be the one that was made.
    HeldEntry reopened;
    if (!ReopenHeld(opened.handle.get(), RelativeOpen::kAppend, &reopened)) return NoFollowOpen::kFailed;
    opened.handle = std::move(reopened.handle);
  }
  *file = std::move(opened.handle);
  return NoFollowOpen::kOpened;
}

bool CWalkedFolder::WriteWholeFile(const std::wstring& name, const std::string& bytes) const {
  if (!valid() || !IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return WriteAndRename(name, name + L"." + Utf8ToWide(CreateGuidString()) + L".tmp", bytes, false);
}

bool CWalkedFolder::ReplaceFileWhole(const std::wstring& name, const std::string& bytes) const {
  if (!valid() || !IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const std::wstring temporary = ReplacementName(name);
  return DeleteChildFile(temporary) && WriteAndRename(name, temporary, bytes, true);
}

bool CWalkedFolder::WriteAndRename(const std::wstring& name, const std::wstring& temporary,
                                   const std::string& bytes, bool durable) const {
  HeldEntry file;
  if (!NT_SUCCESS(OpenRelative(get(), temporary, RelativeOpen::kNewFile, &file))) return false;
  if (g_walk_hook) g_walk_hook(Join(temporary));
  // Unchecked, the new file is not deleted either: under Wine a delete goes by the path
  // the open recorded, which may lead elsewhere.
  if (!IsDirectChild(get(), temporary, file.handle.get())) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  const bool written = WriteAll(file.handle.get(), bytes) &&
                       (!durable || FlushFileBuffers(file.handle.get())) &&
                       (!durable || !ReplaceHook() || ReplaceHook()(Join(temporary)));
  if (!written || !RenameInto(file.handle.get(), get(), name, true)) {
    const DWORD error = GetLastError();
    DeleteThroughHandle(file.handle.get());
    SetLastError(error);
    return false;
  }
  // The rename has no write-through of its own: flushing the file it moved commits it to
  // the disk's log with the file (MOVEFILE_WRITE_THROUGH's promise). The bytes are on the
  // disk already, so a failure here changes nothing that can be undone.
  if (durable) FlushFileBuffers(file.handle.get());
  return true;
}

bool CWalkedFolder::DeleteChildFile(const std::wstring& name) const {
  if (!valid() || !IsSinglePathComponent(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  HeldEntry file;
  const NTSTATUS status = OpenRelative(get(), name, RelativeOpen::kFile, &file);
  if (IsMissingStatus(status)) return true;
  if (!NT_SUCCESS(status)) return false;
  if (g_walk_hook) g_walk_hook(Join(name));
  if (file.IsLink() || !IsDirectChild(get(), name, file.handle.get())) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  ClearReadOnly(file);
  return DeleteThroughHandle(file.handle.get());
}

bool CWalkedFolder::RenameChild(const std::wstring& name, const std::wstring& new_name, bool replace) const {
  if (!valid() || !IsSinglePathComponent(name) || !IsSinglePathComponent(new_name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  HeldEntry entry;
  if (!NT_SUCCESS(OpenRelative(get(), name, RelativeOpen::kToDelete, &entry))) return false;
  if (g_walk_hook) g_walk_hook(Join(name));
  if (entry.IsLink() || !IsDirectChild(get(), name, entry.handle.get())) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  return RenameInto(entry.handle.get(), get(), new_name, replace);
}

bool CWalkedFolder::ListChildFolders(std::vector<std::wstring>* names) const {
  names->clear();
  std::vector<FolderEntry> entries;
  if (!valid() || !ListFolderEntries(get(), &entries)) return false;
  for (const FolderEntry& entry : entries) {
    if (entry.IsFolder() && !entry.IsLink()) names->push_back(entry.name);
  }
  return true;
}

bool CWalkedFolder::DeleteChildTree(const std::wstring& name, const std::wstring& in_use_marker) const {
  return DeleteDirectoryUnder(*this, name, in_use_marker);
}

bool CWalkedFolder::DeleteSelfIfEmpty() {
  if (!valid() || !DeleteFolderIfEmpty(get())) return false;
  handle_.reset();
  return true;
}

std::wstring ReplacementName(const std::wstring& name) { return name + L".tmp"; }

void SetReplaceHookForTesting(std::function<bool(const std::wstring& path)> hook) {
  ReplaceHook() = std::move(hook);
}

void SetWalkHookForTesting(void (*hook)(const std::wstring& path)) { g_walk_hook = hook; }

}  // namespace Utils
