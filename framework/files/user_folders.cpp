/*
 * Opens folders that belong to the current user as held CWalkedFolder handles, so later work
 * happens relative to a handle and not to a path's text. When the process runs as an
 * administrator, a folder whose path the user chooses must lie in the user's profile, and it is
 * walked from the profile down on handles. Otherwise it is opened straight from its path.
 * GetUserProfileRoot supplies the starting point, and tests can replace it with
 * SetUserProfileRootForTesting. DeleteFileInFolder builds on this to delete one file through its
 * parent folder's handle.
 */
#include "framework/files/user_folders.h"

#include <windows.h>
#include <shlwapi.h>
#include <userenv.h>

#include <vector>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/system_checks.h"

namespace Utils {

namespace {

// An empty value means there is no override. GetUserProfileRoot checks it before asking the
// system.
std::wstring& ProfileRootForTesting() {
  static std::wstring root;
  return root;
}

std::wstring TrimTrailingSeparators(std::wstring path) {
  while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// Absolute, with long names (a temporary folder is often given with 8.3 names), so that it
// can be compared with the profile's path.
std::wstring LongFullPath(const std::wstring& path) {
  const std::wstring full = GetFullPath(path);
  // An empty result means GetFullPath failed, which OpenUsersOwn treats as a refusal.
  return full.empty() ? std::wstring() : TrimTrailingSeparators(GetLongPath(full));
}

std::wstring EnvironmentFolder(UserFolder which) {
  switch (which) {
    case UserFolder::kRoaming:
      return GetAppDataPath(L"");
    case UserFolder::kLocal:
      return GetLocalAppDataPath(L"");
    case UserFolder::kTemp:
      return GetTempDirPath(L"");
  }
  return std::wstring();
}

// The names that lead from profile down to folder; false when folder is not the profile
// or below it.
bool NamesBelow(const std::wstring& profile, const std::wstring& folder, std::wstring* below) {
  if (profile.empty() || folder.size() < profile.size() ||
      CompareStringOrdinal(folder.c_str(), static_cast<int>(profile.size()), profile.c_str(),
                           static_cast<int>(profile.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  if (folder.size() == profile.size()) {
    below->clear();
    return true;
  }
  // This rejects a sibling that shares the prefix: "C:\Users\ab" is not below "C:\Users\a", while
  // "C:\Users\a\AppData" gives below "AppData".
  if (!IsPathSeparator(folder[profile.size()])) return false;
  *below = folder.substr(profile.size() + 1);
  return true;
}

// A folder of the user's (its path the user's to choose) joined with sub, held.
WalkResult OpenUsersOwn(const std::wstring& folder, const std::wstring& sub, bool create, CWalkedFolder* out) {
  // Without administrator rights the path is opened as given, with the user's own rights.
  if (!IsRunningAsAdmin()) return CWalkedFolder::Open(folder, sub, create, out);

  const std::wstring profile = LongFullPath(GetUserProfileRoot());
  const std::wstring full = LongFullPath(folder);
  std::wstring below;
  // An empty folder, a path that cannot be resolved, or one outside the profile is refused with
  // ERROR_ACCESS_DENIED.
  if (folder.empty() || full.empty() || !NamesBelow(profile, full, &below)) {
    LogError(L"User folder '%s' is not inside the profile '%s', refused", folder.c_str(), profile.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return WalkResult::kRefused;
  }
  // The walk starts at the profile and goes down through below and then sub, so no level is opened
  // by the text of the user's path.
  const WalkResult result = CWalkedFolder::Open(profile, MakePath(below, sub), create, out);
  if (result == WalkResult::kLinked || result == WalkResult::kRefused || result == WalkResult::kBadName) {
    // The caller reads the walk's error after the line.
    const DWORD error = GetLastError();
    LogError(L"User folder '%s' refused, %s at '%s', profile '%s'", folder.c_str(),
             DescribeWalkResult(result), out->path().c_str(), profile.c_str());
    SetLastError(error);
  }
  return result;
}

}  // namespace

std::wstring GetUserProfileRoot() {
  if (!ProfileRootForTesting().empty()) return ProfileRootForTesting();
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
  CScopedKernelHandle token(raw);
  DWORD size = 0;
  // The first call only asks for the needed size. The extra element leaves room for a terminator.
  GetUserProfileDirectoryW(token.get(), nullptr, &size);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size + 1);
  if (!GetUserProfileDirectoryW(token.get(), buffer.data(), &size)) return std::wstring();
  return std::wstring(buffer.data());
}

WalkResult OpenUserFolder(UserFolder which, const std::wstring& sub, bool create, CWalkedFolder* out) {
  return OpenUsersOwn(EnvironmentFolder(which), sub, create, out);
}

WalkResult OpenFolderAt(const std::wstring& folder, FolderWriter writer, CWalkedFolder* out) {
  const std::wstring trimmed = TrimTrailingSeparators(folder);
  // A folder only administrators can write is opened by its own text, with no profile check.
  if (writer == FolderWriter::kAdministrators) return CWalkedFolder::Open(trimmed, L"", false, out);
  return OpenUsersOwn(trimmed, L"", false, out);
}

WalkResult OpenUsersFolderAnywhere(const std::wstring& folder, CWalkedFolder* out) {
  // The text as given: a ".." in it is refused by the walk, never resolved first.
  const std::wstring trimmed = TrimTrailingSeparators(folder);
  std::wstring below;
  const std::wstring profile = GetUserProfileRoot();
  // Only the comparison uses the trimmed profile. Open gets the profile as the system returned it.
  if (NamesBelow(TrimTrailingSeparators(profile), trimmed, &below)) {
    return CWalkedFolder::Open(profile, below, false, out);
  }
  const std::wstring with_separator = EnsureTrailingBackslash(trimmed);
  // For "C:\data\x\", PathSkipRootW points past "C:\", so the walk starts at "C:\" with "data\x\"
  // below it. A path with no root gives null and is refused.
  const wchar_t* names = PathSkipRootW(with_separator.c_str());
  if (!names) {
    *out = CWalkedFolder();
    SetLastError(ERROR_ACCESS_DENIED);
    return WalkResult::kRefused;
  }
  return CWalkedFolder::Open(std::wstring(with_separator.c_str(), names), names, false, out);
}

bool DeleteFileInFolder(const std::wstring& path, FolderWriter writer) {
  CWalkedFolder folder;
  const WalkResult opened = OpenFolderAt(GetDirectoryPart(path), writer, &folder);
  // If the folder is missing, the file cannot exist, so this counts as deleted.
  if (opened == WalkResult::kMissing) return true;
  const std::wstring name = GetFileNamePart(path, true);
  if (opened != WalkResult::kOpened || !folder.DeleteChildFile(name)) {
    LogError(L"'%s' not deleted, folder %s, error=%d", path.c_str(), DescribeWalkResult(opened),
             static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

void SetUserProfileRootForTesting(const std::wstring& root) { ProfileRootForTesting() = root; }

}  // namespace Utils
