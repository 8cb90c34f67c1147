/*
 * Makes folders with a chosen protected DACL, and judges whether an existing folder may be changed
 * by anyone but administrators. Folders are made by NtCreateFile relative to a held parent handle,
 * so the handle returned is the folder made, and the judgement reads the owner and DACL through a
 * handle of the folder itself. EnsureAdminOnlyDirectoryTree joins both: it walks from root down
 * each component of below, making missing levels admin-only and judging every level. Owner reads
 * go through g_owner_reader when a test sets it; DACL entries are always compared against the real
 * owner of Program Files.
 */
#include "framework/system/folder_security.h"

#include <windows.h>
#include <winternl.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/user_token.h"

namespace Utils {

namespace {

// Compared with SidToString output: the Administrators group and LocalSystem.
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kSystemSid[] = L"S-1-5-18";

// Frees descriptors from ConvertStringSecurityDescriptorToSecurityDescriptorW and GetSecurityInfo,
// which both hand back LocalAlloc memory.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using CScopedLocalMemory = std::unique_ptr<void, LocalFreer>;

// Null means owners are read from the file itself.
OwnerReader g_owner_reader = nullptr;

// P protects the DACL from the parent's entries; OICI passes each entry on to files and subfolders
// inside.
constexpr wchar_t kAdminOnlySddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// 0x1200a9: read, list, traverse and execute, the Users entry of Program Files.
constexpr wchar_t kMachineWideSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// Rights only administrators may hold under kAncestor; kWriteRights adds adding files or folders
// and writing attributes for kAdminOnly. The generic bits count because an entry may carry them
// unmapped.
constexpr ACCESS_MASK kChangeRights = DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | GENERIC_ALL;
constexpr ACCESS_MASK kWriteRights = kChangeRights | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | GENERIC_WRITE;

// Null, with the error logged, when the string does not parse.
CScopedLocalMemory DescriptorFromSddl(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) {
    LogError(L"DescriptorFromSddl, convert descriptor failed, error=%d", GetLastError());
    return nullptr;
  }
  return CScopedLocalMemory(raw);
}

// The folder is made by NtCreateFile relative to its parent with FILE_CREATE and the
// descriptor in the object attributes: made new, with that ACL from the first moment, and
// the handle is the folder made, so nobody can put another folder or a link under its name
// between the making and the opening. A null sddl inherits the parent's ACL.
// The folder name made in parent (path names it for the log lines), with the descriptor of
// sddl (none: the parent's inherited), and opened in the same call.
bool CreateDirectoryHeldIn(HANDLE parent, const std::wstring& name, const std::wstring& path, const wchar_t* sddl,
                           ACCESS_MASK held_access, CScopedKernelHandle* held) {
  // Emptied first, so held is empty on every failure.
  held->reset();
  CScopedLocalMemory descriptor;
  if (sddl) {
    descriptor = DescriptorFromSddl(sddl);
    if (!descriptor) return false;
  }
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<PWSTR>(name.c_str());
  // Length is in bytes: a 4-character name gives 8.
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES object = {};
  // The name is resolved relative to the held parent, not by path; a null descriptor lets the
  // parent's ACL be inherited.
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, parent, descriptor.get());
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io = {};
  // READ_CONTROL lets the owner and DACL be read back through the handle; SYNCHRONIZE goes with
  // synchronous I/O. No delete sharing is granted.
  const NTSTATUS status =
      NtCreateFile(&handle, held_access | READ_CONTROL | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                   FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    const DWORD error = RtlNtStatusToDosError(status);
    // The callers tell a name that exists from other failures, as CreateDirectoryW gives it.
    SetLastError(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
    // A name that exists is an expected outcome and not logged.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      LogError(L"CreateDirectoryHeld, create '%s' failed, error=%d", path.c_str(), static_cast<int>(error));
    }
    return false;
  }
  held->reset(handle);
  return true;
}

bool CreateDirectoryHeld(const std::wstring& path, const wchar_t* sddl, ACCESS_MASK held_access,
                         CScopedKernelHandle* held) {
  held->reset();
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && IsPathSeparator(trimmed.back())) trimmed.pop_back();
  const size_t cut = trimmed.find_last_of(L"\\/");
  // "C:\" trims to "C:", which has no separator: ERROR_INVALID_NAME, as has a path with nothing
  // after its last separator.
  if (cut == std::wstring::npos || cut + 1 >= trimmed.size()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::wstring parent_path = trimmed.substr(0, cut + 1);
  // Backup semantics are needed to open a directory; adding a subdirectory is the right the create
  // below uses on it.
  CScopedKernelHandle parent(CreateFileW(parent_path.c_str(), FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent.valid()) {
    LogError(L"CreateDirectoryHeld, open parent of '%s' failed, error=%d", path.c_str(), GetLastError());
    return false;
  }
  return CreateDirectoryHeldIn(parent.get(), trimmed.substr(cut + 1), path, sddl, held_access, held);
}

bool CreateDirectoryWithSddl(const std::wstring& path, const wchar_t* sddl) {
  CScopedKernelHandle held;
  // held_access 0: the handle only has READ_CONTROL and SYNCHRONIZE, and is closed on return.
  return CreateDirectoryHeld(path, sddl, 0, &held);
}

std::wstring OwnerSidOf(HANDLE file, const std::wstring& path) {
  const std::wstring owner = GetHandleOwnerSid(file);
  // Callers treat an empty owner as not administrators.
  if (owner.empty()) LogError(L"ReadOwnerSid, read owner of '%s' failed", path.c_str());
  return owner;
}

std::wstring ReadOwnerSid(const std::wstring& path) {
  // Opened as itself, so a link gives its own owner, not its target's.
  CScopedKernelHandle file(CreateFileW(path.c_str(), READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    LogError(L"ReadOwnerSid, open '%s' failed, error=%d", path.c_str(), GetLastError());
    return L"";
  }
  return OwnerSidOf(file.get(), path);
}

std::wstring OwnerOf(const std::wstring& path) {
  // A test reader answers for every path, Program Files included.
  return g_owner_reader ? g_owner_reader(path) : ReadOwnerSid(path);
}

// Administrators, SYSTEM, and whoever owns Program Files (TrustedInstaller on Windows;
// under Wine the Unix user, who owns every file). Entries of a DACL are always judged
// with the real owner: the test reader only stands in for the folder's own owner.
bool IsAdministratorSid(const std::wstring& sid, const std::wstring& program_files_owner) {
  // The empty check keeps an unreadable owner from matching an unreadable Program Files owner.
  return sid == kAdministratorsSid || sid == kSystemSid || (!sid.empty() && sid == program_files_owner);
}

std::wstring ProgramFilesOwner(bool real) {
  const std::wstring program_files = GetProgramFilesPath(L"");
  if (program_files.empty()) return L"";
  // real skips the test reader.
  return real ? ReadOwnerSid(program_files) : OwnerOf(program_files);
}

// The folder at path itself, for reading its owner and DACL: invalid (with the last error
// set) when it is missing, a file, or a link (Windows shows one as a reparse point).
CScopedKernelHandle OpenFolderItself(const std::wstring& path) {
  // When CreateFileW fails its last error stands (ERROR_FILE_NOT_FOUND for a missing folder),
  // which EnsureAdminOnlyDirectoryTree reads.
  CScopedKernelHandle folder(CreateFileW(EnsureTrailingBackslash(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
  BY_HANDLE_FILE_INFORMATION info = {};
  if (folder.valid() && (!GetFileInformationByHandle(folder.get(), &info) ||
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    folder.reset();
    SetLastError(ERROR_DIRECTORY);
  }
  return folder;
}

}  // namespace

bool CreateAdminOnlyDirectory(const std::wstring& path) {
  return CreateDirectoryWithSddl(path, kAdminOnlySddl);
}

bool CreateAdminOnlyDirectory(const std::wstring& path, ACCESS_MASK held_access, CScopedKernelHandle* held) {
  return CreateDirectoryHeld(path, kAdminOnlySddl, held_access, held);
}

bool CreateAdminOnlyDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                ACCESS_MASK held_access, CScopedKernelHandle* held) {
  return CreateDirectoryHeldIn(parent, name, path, kAdminOnlySddl, held_access, held);
}

// No sddl: the new folder inherits its parent's ACL.
bool CreateHeldDirectory(const std::wstring& path, ACCESS_MASK held_access, CScopedKernelHandle* held) {
  return CreateDirectoryHeld(path, nullptr, held_access, held);
}

bool CreateHeldDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                           ACCESS_MASK held_access, CScopedKernelHandle* held) {
  return CreateDirectoryHeldIn(parent, name, path, nullptr, held_access, held);
}

bool CreateMachineWideDirectory(const std::wstring& path) {
  return CreateDirectoryWithSddl(path, kMachineWideSddl);
}

bool CreateMachineWideDirectoryIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                  ACCESS_MASK held_access, CScopedKernelHandle* held) {
  return CreateDirectoryHeldIn(parent, name, path, kMachineWideSddl, held_access, held);
}

bool ApplyMachineWideDacl(const std::wstring& path) {
  CScopedLocalMemory descriptor = DescriptorFromSddl(kMachineWideSddl);
  if (!descriptor) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // dacl points into descriptor, which must stay alive until the call below.
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) return false;
  // By name, so that the system hands the inherited entries on to what is inside.
  std::wstring name = path;
  // PROTECTED drops the entries the folder inherited from its parent; name is a copy because the
  // call takes a non-const string.
  const DWORD status =
      SetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
  if (status != ERROR_SUCCESS) {
    LogError(L"ApplyMachineWideDacl, '%s' failed, error=%d", path.c_str(), static_cast<int>(status));
    return false;
  }
  return true;
}

bool IsOwnedByAdministrators(const std::wstring& path) {
  const std::wstring owner = OwnerOf(path);
  if (owner.empty()) return false;
  return IsAdministratorSid(owner, ProgramFilesOwner(false));
}

bool DaclGuardsForAdministrators(const ACL* dacl, FolderGuard guard) {
  if (!dacl) return false;
  // kAncestor lets others add: an entry of only FILE_ADD_SUBDIRECTORY for Authenticated Users
  // passes it but fails kAdminOnly.
  const ACCESS_MASK forbidden = guard == FolderGuard::kAdminOnly ? kWriteRights : kChangeRights;
  // The real owner, whatever the test reader says.
  const std::wstring program_files_owner = ProgramFilesOwner(true);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &raw)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    // Such an entry applies only to what is made inside, not to this folder.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      return false;  // a kind of entry not judged here: not trusted
    }
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    // An entry with no forbidden bit passes whoever it names: 0x1200a9 for Users shares none with
    // kWriteRights, while 0x40 (delete child) fails both guards.
    if ((ace->Mask & forbidden) == 0) continue;
    if (!IsAdministratorSid(SidToString(&ace->SidStart), program_files_owner)) return false;
  }
  // A DACL with no entries grants nothing and passes.
  return true;
}

bool IsGuardedForAdministrators(HANDLE folder, const std::wstring& path, FolderGuard guard) {
  // The owner is judged first: an owner may rewrite any DACL.
  const std::wstring owner = g_owner_reader ? g_owner_reader(path) : OwnerSidOf(folder, path);
  if (owner.empty() || !IsAdministratorSid(owner, ProgramFilesOwner(false))) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  // dacl points into raw, so raw is freed only after the judgement below.
  const DWORD status =
      GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &raw);
  if (status != ERROR_SUCCESS) {
    LogError(L"IsGuardedForAdministrators, read DACL of '%s' failed, error=%d", path.c_str(),
             static_cast<int>(status));
    return false;
  }
  CScopedLocalMemory descriptor(raw);
  return DaclGuardsForAdministrators(dacl, guard);
}

bool IsLinkGuardedForAdministrators(HANDLE parent, const std::wstring& parent_path, HANDLE link,
                                    const std::wstring& path) {
  const std::wstring owner = g_owner_reader ? g_owner_reader(path) : OwnerSidOf(link, path);
  // Only Administrators or SYSTEM; the owner of Program Files does not count for a link.
  if (owner != kAdministratorsSid && owner != kSystemSid) {
    LogInfo(L"IsLinkGuardedForAdministrators, link '%s' owned by '%s', not followed", path.c_str(), owner.c_str());
    return false;
  }
  // The link must be changed by nobody else, and its parent's contents deleted or renamed by
  // nobody else.
  if (!IsGuardedForAdministrators(link, path, FolderGuard::kAdminOnly) ||
      !IsGuardedForAdministrators(parent, parent_path, FolderGuard::kAncestor)) {
    LogInfo(L"IsLinkGuardedForAdministrators, link '%s' or its folder may be changed by others, not followed",
            path.c_str());
    return false;
  }
  return true;
}

bool IsFolderGuardedForAdministrators(const std::wstring& path, FolderGuard guard) {
  CScopedKernelHandle folder = OpenFolderItself(path);
  // A missing folder, file or link fails before any owner is read.
  return folder.valid() && IsGuardedForAdministrators(folder.get(), path, guard);
}

bool EnsureAdminOnlyDirectoryTree(const std::wstring& root, const std::wstring& below) {
  std::wstring level = root;
  while (level.size() > 3 && IsPathSeparator(level.back())) level.pop_back();
  // The root is judged only as an ancestor and never made; every level below is admin-only.
  FolderGuard guard = FolderGuard::kAncestor;
  size_t start = 0;
  for (;;) {
    CScopedKernelHandle folder = OpenFolderItself(level);
    // Only a missing level below the root is made; a missing root fails.
    if (!folder.valid() && GetLastError() == ERROR_FILE_NOT_FOUND && guard == FolderGuard::kAdminOnly) {
      // Made new with its ACL; a level someone made first is judged as it is.
      if (CreateAdminOnlyDirectory(level, FILE_READ_ATTRIBUTES, &folder)) {
        LogInfo(L"EnsureAdminOnlyDirectoryTree, made '%s'", level.c_str());
      } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        folder = OpenFolderItself(level);
      }
    }
    if (!folder.valid()) {
      LogError(L"EnsureAdminOnlyDirectoryTree, '%s' is not a folder of its own, error=%d", level.c_str(),
               GetLastError());
      return false;
    }
    // Example: root "C:\ProgramData", below "Mivo\x": C:\ProgramData as ancestor, then
    // C:\ProgramData\Mivo and C:\ProgramData\Mivo\x as admin-only.
    if (!IsGuardedForAdministrators(folder.get(), level, guard)) {
      LogError(L"EnsureAdminOnlyDirectoryTree, '%s' may be changed by others than administrators", level.c_str());
      return false;
    }
    while (start < below.size() && IsPathSeparator(below[start])) ++start;
    if (start >= below.size()) return true;
    size_t end = start;
    while (end < below.size() && !IsPathSeparator(below[end])) ++end;
    level = JoinPath(level, below.substr(start, end - start));
    start = end;
    guard = FolderGuard::kAdminOnly;
  }
}

// Null restores reading owners from the files.
void SetOwnerReaderForTesting(OwnerReader reader) { g_owner_reader = reader; }

}  // namespace Utils
