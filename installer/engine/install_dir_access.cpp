#include "installer/engine/install_dir_access.h"

#include <windows.h>
#include <shlobj.h>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"

namespace {

constexpr int kMachineWide = 2;

bool IsInsideProgramFiles(const std::wstring& dir) {
  const std::wstring program_files = Utils::GetProgramFilesPath(L"");
  return program_files.size() >= 2 &&
         Utils::StartsWithNoCase(dir, Utils::EnsureTrailingBackslash(program_files));
}

std::wstring TrimSeparators(std::wstring path) {
  while (!path.empty() && Utils::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// Every existing folder above dir, up to its drive root: none may let others delete or
// rename it or what is inside, or change its DACL or owner; else they could put a folder
// of their own, or a link, where the installation is.
bool AreLevelsAboveGuarded(const std::wstring& dir) {
  std::wstring level = TrimSeparators(dir);
  for (;;) {
    const size_t separator = level.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return true;
    level.resize(separator);
    if (level.empty() || level.back() == L':' || level.back() == L'\\') {
      // The drive root (or a share): it is never renamed, but what is inside must stay.
      if (!level.empty() && !Utils::IsFolderGuardedForAdministrators(level, Utils::FolderGuard::kAncestor)) {
        LogError(L"install folder '%s': '%s' lets others change what is inside, refused for all users",
                 dir.c_str(), Utils::EnsureTrailingBackslash(level).c_str());
        return false;
      }
      return true;
    }
    if (GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (!Utils::IsFolderGuardedForAdministrators(level, Utils::FolderGuard::kAncestor)) {
      LogError(L"install folder '%s': '%s' may be changed by others, refused for all users", dir.c_str(),
               level.c_str());
      return false;
    }
  }
}

}  // namespace

bool CreateInstallDir(const std::wstring& dir, int mode) {
  if (mode == kMachineWide && !IsInsideProgramFiles(dir)) {
    return Utils::CreateMachineWideDirectoryTree(dir);
  }
  return SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr) == ERROR_SUCCESS;
}

bool IsInstallDirOwnerAccepted(const std::wstring& dir, int mode) {
  if (mode != kMachineWide) return true;
  if (GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES && !Utils::IsOwnedByAdministrators(dir)) {
    LogError(L"install folder '%s' is owned by neither Administrators nor SYSTEM, refused for all users",
             dir.c_str());
    return false;
  }
  return IsInsideProgramFiles(dir) || AreLevelsAboveGuarded(dir);
}

bool SecureInstallDir(const std::wstring& dir, int mode) {
  if (mode != kMachineWide || IsInsideProgramFiles(dir)) return true;
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  // Earlier versions left installations under a drive root with the root's entries, where
  // every authenticated user may change what is inside.
  if (!Utils::ApplyMachineWideDacl(dir)) return false;
  if (Utils::IsFolderGuardedForAdministrators(TrimSeparators(dir), Utils::FolderGuard::kAdminOnly)) return true;
  LogError(L"install folder '%s' may be changed by others, refused for all users", dir.c_str());
  return false;
}
