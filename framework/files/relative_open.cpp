/*
 * Opens entries by name relative to a held folder handle through NtCreateFile, and checks by file
 * identity that what an open yields is the entry it names. OpenRelativeNoAttributes maps each
 * RelativeOpen kind to access rights, options and disposition, and OpenRelative then reads the
 * attributes and reparse tag. ReopenHeld opens the empty name relative to a handle and compares
 * file ids with it. IsDirectChild combines two checks: the parent's directory record for the name,
 * read through a fresh handle, and the folder named by the child's kernel path. The remaining
 * helpers list folders, mark entries for deletion through their handles and clear the read-only
 * attribute.
 */
#include "framework/files/relative_open.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <utility>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/folder_listing.h"
#include "framework/files/path_utils.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc_routine, PVOID apc_context,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS info_class, BOOLEAN single_entry,
                                               PUNICODE_STRING file_name, BOOLEAN restart_scan);

namespace Utils {

namespace {

const NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
const NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
const FILE_INFORMATION_CLASS kFileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The string points into name's own buffer, so name must outlive every use of the result. Length
// counts bytes without the terminator: a 3-character name gives 6. An empty name gives 0, and
// relative to a root handle that opens the root itself, which ReopenHeld relies on.
UNICODE_STRING CountedName(const std::wstring& name) {
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<PWSTR>(name.c_str());
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  return unicode_name;
}

// Ordinal comparison with case ignored, using explicit lengths, so that a need not be terminated.
bool SameName(const wchar_t* a, size_t a_length, const std::wstring& b) {
  return CompareStringOrdinal(a, static_cast<int>(a_length), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// When the query fails, the attributes are INVALID_FILE_ATTRIBUTES and the tag is 0, which
// IsNameSurrogate reads as not a link.
FILE_ATTRIBUTE_TAG_INFO AttributesOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) {
    info.FileAttributes = INVALID_FILE_ATTRIBUTES;
    info.ReparseTag = 0;
  }
  return info;
}

// Looked up on a fresh handle: a search name sticks to the handle it was first given with.
bool FindEntryRecord(HANDLE folder, const std::wstring& name, std::vector<LONGLONG>* buffer) {
  HeldEntry fresh;
  if (!ReopenHeld(folder, RelativeOpen::kFolder, &fresh)) return false;
  buffer->assign(1024, 0);  // 8 KB, aligned for the record
  UNICODE_STRING mask = CountedName(name);
  IO_STATUS_BLOCK io = {};
  // The file system matches name as a mask, where wildcards still act as wildcards, so the one
  // record that comes back is compared with name again before it is believed.
  const NTSTATUS status =
      NtQueryDirectoryFile(fresh.handle.get(), nullptr, nullptr, nullptr, &io, buffer->data(),
                           static_cast<ULONG>(buffer->size() * sizeof(LONGLONG)), kFileIdBothDirectoryInformation,
                           TRUE, &mask, TRUE);
  // A name with no match fails here too.
  if (!NT_SUCCESS(status)) return false;
  const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer->data());
  return SameName(record->FileName, record->FileNameLength / sizeof(wchar_t), name);
}

// Parent's own entry for name: not a link, and, where the file system keeps ids, the
// child's id.
bool EntryIsChild(HANDLE parent, const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& child) {
  std::vector<LONGLONG> buffer;
  if (!FindEntryRecord(parent, name, &buffer)) return false;
  const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());
  // A link at the name fails even when its id matches the child's.
  if (FolderEntryOfRecord(*record).IsLink()) return false;
  const ULONGLONG id = static_cast<ULONGLONG>(record->FileId.QuadPart);
  if (id == 0) return true;  // no ids here (FAT): the final path's parent decides
  // The child's index halves form one 64-bit id: high 0x1 and low 0x2 give 0x100000002.
  return id == ((static_cast<ULONGLONG>(child.nFileIndexHigh) << 32) | child.nFileIndexLow);
}

// The folder the child's kernel name puts it in, opened by that name, is parent itself,
// and the last component is name.
bool FinalPathIsInParent(const BY_HANDLE_FILE_INFORMATION& parent, const std::wstring& name, HANDLE child) {
  // Trailing separators are trimmed first, so that a name such as "\Device\HarddiskVolume3\a\"
  // splits at the backslash before a.
  std::wstring child_name = ObjectNameOf(child);
  while (!child_name.empty() && IsPathSeparator(child_name.back())) child_name.pop_back();
  const size_t cut = child_name.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 >= child_name.size()) return false;
  if (!SameName(child_name.c_str() + cut + 1, child_name.size() - cut - 1, name)) return false;
  // A volume's root folder keeps its backslash ("\Device\HarddiskVolume3\", "\??\C:\"):
  // without it the name is the volume.
  std::wstring folder_name = child_name.substr(0, cut);
  if (std::count(folder_name.begin(), folder_name.end(), L'\\') < 3) folder_name += L'\\';
  UNICODE_STRING unicode_name = CountedName(folder_name);
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io = {};
  // The folder is opened by its absolute kernel name with no root, for attributes only, and backup
  // intent lets a folder open; its identity is then compared with parent's.
  if (!NT_SUCCESS(NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &io, nullptr, 0, kShareAll,
                               FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0))) {
    return false;
  }
  CScopedKernelHandle folder(handle);
  return IsSameFile(folder.get(), parent);
}

}  // namespace

// A directory record gives a reparse point's tag in place of the size of its extended
// attributes.
FolderEntry FolderEntryOfRecord(const FILE_ID_BOTH_DIR_INFO& record) {
  // For an entry that is not a reparse point, reparse_tag stays 0.
  FolderEntry entry;
  entry.name.assign(record.FileName, record.FileNameLength / sizeof(wchar_t));
  entry.attributes = record.FileAttributes;
  if (record.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.reparse_tag = record.EaSize;
  entry.id = static_cast<ULONGLONG>(record.FileId.QuadPart);
  return entry;
}

// Any failure of the first query, not only a small buffer, leads to the 64 KB retry; if both fail
// the result is empty, which FinalPathIsInParent treats as no match.
std::wstring ObjectNameOf(HANDLE handle) {
  // Most names fit a small buffer; the large one is the longest a UNICODE_STRING holds.
  LONGLONG small[256];  // 2 KB, aligned for the record
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(small);
  ULONG length = 0;
  if (NT_SUCCESS(NtQueryObject(handle, ObjectNameInformation, small, sizeof(small), &length))) {
    // The UNICODE_STRING sits at the head of the buffer and its Buffer points further into it, so
    // the text is copied out before the buffer goes.
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
  }
  std::vector<LONGLONG> buffer(8192);  // 64 KB
  if (!NT_SUCCESS(NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size() * sizeof(LONGLONG)), &length))) {
    return std::wstring();
  }
  name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// With the reparse attribute set, a tag of 0 counts as a link; unread attributes never do.
bool IsNameSurrogate(DWORD attributes, DWORD reparse_tag) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag);
}

bool HeldEntry::IsLink() const { return IsNameSurrogate(attributes, reparse_tag); }

// Attributes left unread by OpenRelativeNoAttributes make this false, unlike
// FolderEntry::IsFolder, which tests the bit alone.
bool HeldEntry::IsFolder() const {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every kind opens the reparse point itself rather than its target (except kThroughLink) and
// shares everything, so other holders do not make the open fail.
NTSTATUS OpenRelativeNoAttributes(HANDLE parent, const std::wstring& name, RelativeOpen how, HeldEntry* opened) {
  UNICODE_STRING unicode_name = CountedName(name);
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG options = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
  ULONG disposition = FILE_OPEN;
  switch (how) {
    // kNewFolder takes kFolder's access and directory option and only changes the disposition to a
    // create.
    case RelativeOpen::kNewFolder:
      disposition = FILE_CREATE;
      // fall through
    case RelativeOpen::kFolder:
      access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
      options |= FILE_DIRECTORY_FILE;
      break;
    case RelativeOpen::kFile:
      access |= DELETE | FILE_WRITE_ATTRIBUTES;
      options |= FILE_NON_DIRECTORY_FILE;
      break;
    case RelativeOpen::kAppend:
      access |= FILE_APPEND_DATA;
      options |= FILE_NON_DIRECTORY_FILE;
      break;
    case RelativeOpen::kNewFile:
      // A create never goes through a link: one already at the name makes it fail.
      access |= FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | DELETE;
      options |= FILE_NON_DIRECTORY_FILE;
      disposition = FILE_CREATE;
      break;
    // kToDelete, kSecurity, kAttributes and kAny set neither the directory nor the non-directory
    // option, so they open either kind of entry.
    case RelativeOpen::kToDelete:
      access |= DELETE | FILE_WRITE_ATTRIBUTES;
      break;
    case RelativeOpen::kSecurity:
      access |= READ_CONTROL;
      break;
    case RelativeOpen::kThroughLink:
      access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
      // Options are replaced rather than added to, which drops FILE_OPEN_REPARSE_POINT, so the
      // open follows a link to its target folder.
      options = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
      break;
    case RelativeOpen::kAttributes:
      access |= FILE_WRITE_ATTRIBUTES;
      break;
    case RelativeOpen::kAny:
      break;
  }
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status =
      NtCreateFile(&handle, access, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
                   options, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    // The status is turned into a last error for callers that log GetLastError; opened is not
    // touched on failure.
    SetLastError(RtlNtStatusToDosError(status));
    return status;
  }
  opened->handle.reset(handle);
  // INVALID_FILE_ATTRIBUTES marks the attributes as unread, so IsLink and IsFolder both give false
  // until OpenRelative fills them in.
  opened->attributes = INVALID_FILE_ATTRIBUTES;
  opened->reparse_tag = 0;
  return status;
}

NTSTATUS OpenRelative(HANDLE parent, const std::wstring& name, RelativeOpen how, HeldEntry* opened) {
  const NTSTATUS status = OpenRelativeNoAttributes(parent, name, how, opened);
  if (NT_SUCCESS(status)) {
    // A failed read leaves the attributes INVALID_FILE_ATTRIBUTES while the status still reports
    // success.
    const FILE_ATTRIBUTE_TAG_INFO info = AttributesOf(opened->handle.get());
    opened->attributes = info.FileAttributes;
    opened->reparse_tag = info.ReparseTag;
  }
  return status;
}

bool IsMissingStatus(NTSTATUS status) {
  // Both codes count as gone, so an entry removed since it was listed is treated as done rather
  // than failed.
  return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound;
}

// The identity is taken before the reopen, and the reopened handle must match it; on a mismatch
// the handle is dropped and ERROR_CANT_ACCESS_FILE is set.
bool ReopenHeld(HANDLE held, RelativeOpen how, HeldEntry* self) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(held, &info)) return false;
  if (!NT_SUCCESS(OpenRelative(held, std::wstring(), how, self))) return false;
  if (IsSameFile(self->handle.get(), info)) return true;
  self->handle.reset();
  SetLastError(ERROR_CANT_ACCESS_FILE);
  return false;
}

// The cheap checks come first (a link, a different volume), and then both the directory-record
// check and the kernel-name check must pass.
bool IsDirectChild(HANDLE parent, const std::wstring& name, HANDLE child) {
  BY_HANDLE_FILE_INFORMATION parent_info = {};
  BY_HANDLE_FILE_INFORMATION child_info = {};
  if (!GetFileInformationByHandle(parent, &parent_info) || !GetFileInformationByHandle(child, &child_info)) {
    return false;
  }
  const FILE_ATTRIBUTE_TAG_INFO tag = AttributesOf(child);
  if (IsNameSurrogate(tag.FileAttributes, tag.ReparseTag)) return false;
  if (child_info.dwVolumeSerialNumber != parent_info.dwVolumeSerialNumber) return false;
  return EntryIsChild(parent, name, child_info) && FinalPathIsInParent(parent_info, name, child);
}

// Entries are appended without clearing, and those read before a listing failure stay in the
// vector.
bool ListFolderEntries(HANDLE folder, std::vector<FolderEntry>* entries) {
  CFolderListing listing(folder);
  FolderEntry entry;
  while (listing.Next(&entry)) entries->push_back(std::move(entry));
  if (!listing.failed()) return true;
  SetLastError(listing.error());
  return false;
}

// entry is left unchanged when this returns false.
bool FindFolderEntry(HANDLE folder, const std::wstring& name, FolderEntry* entry) {
  std::vector<LONGLONG> buffer;
  if (!FindEntryRecord(folder, name, &buffer)) return false;
  *entry = FolderEntryOfRecord(*reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data()));
  return true;
}

// This is also false when the information cannot be read.
bool HasOneName(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1;
}

// The handle needs delete access, and the entry goes once its last handle is closed.
bool DeleteThroughHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

bool DeleteFolderIfEmpty(HANDLE folder) {
  // Looked at first: Wine accepts the delete of a folder that is not empty and keeps it
  // pending, failing every later attempt while the folder is held.
  std::vector<FolderEntry> entries;
  if (!ListFolderEntries(folder, &entries)) return false;
  if (!entries.empty()) {
    SetLastError(ERROR_DIR_NOT_EMPTY);
    return false;
  }
  // The folder is opened again because a kFolder handle, the kind used for listing, has no delete
  // access.
  HeldEntry self;
  return ReopenHeld(folder, RelativeOpen::kToDelete, &self) && DeleteThroughHandle(self.handle.get());
}

// Nothing happens when the attributes were never read. A result of 0 is replaced by
// FILE_ATTRIBUTE_NORMAL because 0 in FILE_BASIC_INFO leaves the attributes unchanged: READONLY
// alone, once cleared, becomes NORMAL. The handle needs FILE_WRITE_ATTRIBUTES, and a failure is
// ignored.
void ClearReadOnly(const HeldEntry& entry) {
  if (entry.attributes == INVALID_FILE_ATTRIBUTES || !(entry.attributes & FILE_ATTRIBUTE_READONLY)) return;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = entry.attributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(entry.handle.get(), FileBasicInfo, &basic, sizeof(basic));
}

std::wstring FinalPathForLog(HANDLE handle) {
  // The DOS-volume form comes back as \\?\C:\..., and the prefix is stripped for the log.
  return StripLongPathPrefix(GetHandleFinalPath(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
}

}  // namespace Utils
