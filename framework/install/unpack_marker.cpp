/*
 * Marks an unpack in progress with an empty marker file inside the version directory. The marker
 * is created before unpacking and deleted after. A version directory that still holds it, or is
 * empty, counts as torn.
 */
#include "framework/install/unpack_marker.h"

#include <windows.h>
#include <shlwapi.h>

#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"

namespace {

constexpr wchar_t kMarkerName[] = L".unpacking";

std::wstring MarkerPath(const std::wstring& version_dir) {
  return Utils::JoinPath(version_dir, kMarkerName);
}

}  // namespace

bool MarkUnpackStarted(const std::wstring& version_dir) {
  const std::wstring marker = MarkerPath(version_dir);
  if (Utils::EnsureDirectory(version_dir, false)) {
    // CREATE_ALWAYS succeeds whether or not a marker is already there.
    const CScopedKernelHandle file(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return true;
  }
  LogError(L"InstallUtils::Install mark '%s' failed, error=%d", marker.c_str(),
           static_cast<int>(GetLastError()));
  return false;
}

bool MarkUnpackFinished(const std::wstring& version_dir) {
  const std::wstring marker = MarkerPath(version_dir);
  if (DeleteFileW(marker.c_str())) return true;
  LogError(L"InstallUtils::Install unmark '%s' failed, error=%d", marker.c_str(),
           static_cast<int>(GetLastError()));
  return false;
}

bool HoldsUnpackMarker(const std::wstring& version_dir) {
  // Any attributes at the marker path, for a file or a directory, count as the marker.
  return GetFileAttributesW(MarkerPath(version_dir).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsTornVersionDir(const std::wstring& version_dir) {
  if (!PathIsDirectoryW(version_dir.c_str())) return false;
  // A missing directory is not torn. An empty one is, and so is any directory holding the marker.
  return PathIsDirectoryEmptyW(version_dir.c_str()) || HoldsUnpackMarker(version_dir);
}
