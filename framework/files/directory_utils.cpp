#include "framework/files/directory_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/files/tree_delete.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// "C:\..." or "\\server\share\...", the long forms included.
bool IsFullPath(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && Utils::IsPathSeparator(path[2])) return true;
  return path.size() >= 3 && Utils::IsPathSeparator(path[0]) && Utils::IsPathSeparator(path[1]);
}

}  // namespace

namespace Utils {

bool EnsureDirectory(const std::wstring& path, bool delete_blocking_file) {
  if (IsExistingDirectory(path)) return true;
  if (delete_blocking_file && PathFileExistsW(path.c_str())) DeleteFileW(path.c_str());
  SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return IsExistingDirectory(path);
}

bool DeleteDirectory(const std::wstring& directory, bool delay_until_reboot) {
  // A name that is not a full path (empty, "Mivo", "..", "\x" or "C:x": what a failed
  // folder lookup leaves of a path) would be taken from the current directory.
  if (!IsFullPath(directory)) {
    LogError(L"Delete directory '%s' is not a full path, skip", directory.c_str());
    return true;
  }
  // Named without a root, the tree's own parent folder is the one trusted.
  const std::wstring parent = GetDirectoryPart(directory.substr(0, directory.find_last_not_of(L"\\/") + 1));
  DeleteDirectoryUnder(parent, directory, std::wstring(), delay_until_reboot);
  return true;
}

bool IsReparsePoint(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring GetRealPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  CScopedKernelHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::wstring();
  return StripLongPathPrefix(GetHandleFinalPath(file.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
}

std::wstring GetHandleFinalPath(HANDLE handle, DWORD flags) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), flags);
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
  return std::wstring();
}

bool IsDirectoryWritable(const std::wstring& directory) {
  CScopedKernelHandle folder(CreateFileW(EnsureTrailingBackslash(directory).c_str(),
                                         FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return folder.valid() && IsDirectoryWritable(folder.get());
}

bool IsDirectoryWritable(HANDLE folder) {
  // A fresh name, made new in the held folder, so that no file of the user's is ever touched.
  const std::wstring name = L"writable_test_" + Utf8ToWide(CreateGuidString()) + L".tmp";
  HeldEntry probe;
  if (!NT_SUCCESS(OpenRelative(folder, name, RelativeOpen::kNewFile, &probe))) return false;
  DWORD written = 0;
  const bool wrote = WriteFile(probe.handle.get(), "test", 4, &written, nullptr) && written == 4;
  // Wine deletes by the path the open recorded: only the folder's own entry goes that way.
  return IsDirectChild(folder, name, probe.handle.get()) && DeleteThroughHandle(probe.handle.get()) && wrote;
}

}  // namespace Utils

std::wstring GetSymlinkRealPath(const std::wstring& path) {
  std::wstring real = Utils::GetRealPath(path);
  if (real.empty()) {
    LogError(L"CreateFile %s failed, error=%d", path.c_str(), GetLastError());
    return std::wstring();
  }
  real = Utils::EnsureTrailingBackslash(real);
  LogInfo(L"GetSymlinkRealPath %s -> %s", path.c_str(), real.c_str());
  if (_wcsicmp(real.c_str(), path.c_str()) == 0) real.clear();
  return real;
}
