#include "framework/files/no_follow_file.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"

namespace Utils {

namespace {

void (*g_open_hook)(const std::wstring& path) = nullptr;

constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may keep reading, writing or deleting the file, as with the CRT's append mode.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A link as the last component is opened itself, not what it points at.
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

std::wstring FinalPath(HANDLE file) {
  return StripLongPathPrefix(GetHandleFinalPath(file, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
}

// The path asked for, in the form the handle's final path takes: absolute, and with long
// names for the directories (a temporary folder is often given with 8.3 names).
bool IsSamePath(const std::wstring& final_path, const std::wstring& asked) {
  const std::wstring full = GetFullPath(asked);
  if (full.empty()) return false;
  if (_wcsicmp(final_path.c_str(), full.c_str()) == 0) return true;
  const std::wstring directory = GetDirectoryPart(full);
  const DWORD size = GetLongPathNameW(directory.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> buffer(size + 1);
  const DWORD length = GetLongPathNameW(directory.c_str(), buffer.data(), size + 1);
  if (length == 0 || length > size) return false;
  const std::wstring long_path =
      JoinPath(std::wstring(buffer.data(), length), GetFileNamePart(full, true));
  return _wcsicmp(final_path.c_str(), long_path.c_str()) == 0;
}

NoFollowOpen CheckHandle(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return NoFollowOpen::kFailed;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return NoFollowOpen::kLinked;
  }
  if (info.nNumberOfLinks > 1) return NoFollowOpen::kHardLinked;
  const std::wstring final_path = FinalPath(file);
  if (final_path.empty()) return NoFollowOpen::kFailed;
  return IsSamePath(final_path, path) ? NoFollowOpen::kOpened : NoFollowOpen::kLinked;
}

}  // namespace

bool DeleteThroughHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

NoFollowOpen OpenForAppendNoFollow(const std::wstring& path, CScopedKernelHandle* file) {
  file->reset();
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  // An existing file is opened without the right to delete it, so that readers that do not
  // share deletion can still open it; only a file this call creates gets that right.
  CScopedKernelHandle opened;
  bool created = false;
  for (int attempt = 0; attempt < 2 && !opened.valid(); ++attempt) {
    opened.reset(CreateFileW(path.c_str(), kAppendAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr));
    if (opened.valid() || GetLastError() != ERROR_FILE_NOT_FOUND) break;
    opened.reset(CreateFileW(path.c_str(), kAppendAccess | DELETE, kShare, nullptr, CREATE_NEW, kFlags,
                             nullptr));
    created = opened.valid();
    // Made by someone else in between (or a link to nothing, which is never created
    // through): the next attempt opens what is there now.
    if (!created && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!opened.valid()) return NoFollowOpen::kFailed;
  if (g_open_hook) g_open_hook(path);

  const NoFollowOpen result = CheckHandle(opened.get(), path);
  if (result != NoFollowOpen::kOpened) {
    const DWORD error = GetLastError();
    if (created) DeleteThroughHandle(opened.get());
    SetLastError(error);
    return result;
  }
  if (created) {
    // The right to delete is dropped again: the same file, not reopened by path.
    CScopedKernelHandle reopened(ReOpenFile(opened.get(), kAppendAccess, kShare, 0));
    if (reopened.valid()) opened = std::move(reopened);
  }
  *file = std::move(opened);
  return NoFollowOpen::kOpened;
}

const wchar_t* DescribeNoFollowOpen(NoFollowOpen result) {
  switch (result) {
    case NoFollowOpen::kOpened:
      return L"opened";
    case NoFollowOpen::kFailed:
      return L"failed";
    case NoFollowOpen::kLinked:
      return L"a link on the path";
    case NoFollowOpen::kHardLinked:
      return L"a file with more than one name";
  }
  return L"failed";
}

void SetNoFollowOpenHookForTesting(void (*hook)(const std::wstring& path)) { g_open_hook = hook; }

}  // namespace Utils
