#include "installer/engine/install_dir_access.h"

#include <windows.h>

#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/system/folder_security.h"
#include "framework/system/scoped_handle.h"

namespace {

constexpr int kMachineWide = 2;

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

bool IsInsideProgramFiles(const std::wstring& dir) {
  if (!Utils::IsNormalLocalPath(dir)) return false;
  CScopedKernelHandle program_files(CreateFileW(Utils::GetProgramFilesPath(L"").c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION program_files_id = {};
  if (!program_files.valid() || !GetFileInformationByHandle(program_files.get(), &program_files_id)) return false;
  // The levels above dir from its drive root, each held and reached through no link: a
  // folder whose name only reads like Program Files, or a link a user may turn elsewhere
  // later, is not it.
  Utils::CWalkedFolder level;
  if (Utils::CWalkedFolder::Open(dir.substr(0, 3), L"", false, &level) != Utils::WalkResult::kOpened) return false;
  const std::vector<std::wstring> names = Utils::SplitPathNames(dir.substr(3));
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    Utils::CWalkedFolder next;
    if (level.OpenChild(names[i], false, &next) != Utils::WalkResult::kOpened) return false;
    if (Utils::IsSameFile(next.get(), program_files_id)) return true;
    level = std::move(next);
  }
  return false;
}

std::wstring InstallDirAsNamed(const std::wstring& dir) {
  return Utils::IsNormalLocalPath(dir) ? Utils::GetLongPath(dir) : dir;
}

bool CreateInstallDir(const std::wstring& dir, int mode, bool with_parents, Utils::CMadeFolders* made) {
  if (mode == kMachineWide && !Utils::IsNormalLocalPath(dir)) return false;
  const bool machine_wide = mode == kMachineWide && !IsInsideProgramFiles(dir);
  return made->Make(dir, with_parents, machine_wide ? Utils::MadeFolderAcl::kMachineWide
                                                    : Utils::MadeFolderAcl::kInherited);
}

bool IsInstallDirOwnerAccepted(const std::wstring& given, int mode) {
  if (mode != kMachineWide) return true;
  // Judged as the folder it names, by the text HKLM and the update task get (the long
  // name of a level that is there may be no normal name either).
  const std::wstring dir = InstallDirAsNamed(given);
  if (!Utils::IsNormalLocalPath(given) || !Utils::IsNormalLocalPath(dir)) {
    LogError(L"install folder not written in its normal form, refused for all users: '%s' names '%s'",
             given.c_str(), (dir == given ? Utils::GetFullPath(given) : dir).c_str());
    return false;
  }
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
