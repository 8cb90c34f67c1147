/*
 * Marks a run's uniquely named folder with a file opened with no sharing, and removes leftover
 * folders of that naming whose mark nobody holds. The mark is created relative to a folder handle
 * through NtCreateFile, so no path is resolved again. The cleanup lists the held root and keeps
 * only folders named prefix plus GUID. It then leaves each deletion to the root's DeleteChildTree,
 * mark first.
 */
#include "framework/files/in_use_mark.h"

#include <windows.h>
#include <winternl.h>

#include <cwctype>
#include <vector>

#include "framework/files/relative_open.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"

namespace Utils {

const wchar_t kInUseMarkName[] = L"in_use.lock";

bool CreateInUseMark(HANDLE folder, CScopedKernelHandle* mark) {
  mark->reset();
  const std::wstring name = kInUseMarkName;
  UNICODE_STRING unicode_name;
  unicode_name.Buffer = const_cast<PWSTR>(name.c_str());
  // The length is in bytes and excludes the terminator: the 11 characters of in_use.lock give 22.
  unicode_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode_name.MaximumLength = unicode_name.Length;
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  HANDLE handle = nullptr;
  IO_STATUS_BLOCK io = {};
  // Shared with nobody: that is the mark.
  const NTSTATUS status = NtCreateFile(&handle, GENERIC_WRITE | DELETE | SYNCHRONIZE, &object, &io, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, 0, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                                           FILE_OPEN_REPARSE_POINT,
                                       nullptr, 0);
  // FILE_CREATE fails when the name already exists, so a mark that is held, or one left behind, is
  // never taken over. The NT status is turned into a Win32 error for callers that read
  // GetLastError.
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return false;
  }
  mark->reset(handle);
  return true;
}

bool IsGuidNamed(const std::wstring& name, const std::wstring& prefix) {
  // 20 hex digits, "-", 12 hex digits.
  constexpr size_t kGuidLength = 33;
  constexpr size_t kDash = 20;
  // For example, with prefix "tmp" the name must be exactly 36 characters and start with "tmp".
  if (name.size() != prefix.size() + kGuidLength || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = 0; i < kGuidLength; ++i) {
    const wchar_t c = name[prefix.size() + i];
    // Position 20 must be the dash, and every other position must be a hex digit of either case.
    if (i == kDash ? c != L'-' : !iswxdigit(c)) return false;
  }
  return true;
}

void RemoveUnmarkedLeftovers(const CWalkedFolder& root, const std::wstring& prefix, const wchar_t* what) {
  std::vector<FolderEntry> entries;
  // A root that is not held, or that cannot be listed, removes nothing.
  if (!root.valid() || !ListFolderEntries(root.get(), &entries)) return;
  for (const FolderEntry& entry : entries) {
    const std::wstring& name = entry.name;
    if (!entry.IsFolder() || !IsGuidNamed(name, prefix)) continue;
    LogInfo(L"InstallUtils::Install delete left %s '%s'", what, root.Join(name).c_str());
    // The mark goes first, through the folder's own handle: while a running program
    // holds it, the folder stays whole.
    root.DeleteChildTree(name, kInUseMarkName);
  }
}

}  // namespace Utils
