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

}  // namespace

bool CreateInstallDir(const std::wstring& dir, int mode) {
  if (mode == kMachineWide && !IsInsideProgramFiles(dir)) {
    return Utils::CreateMachineWideDirectoryTree(dir);
  }
  return SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr) == ERROR_SUCCESS;
}

bool IsInstallDirOwnerAccepted(const std::wstring& dir, int mode) {
  if (mode != kMachineWide || GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (Utils::IsOwnedByAdministrators(dir)) return true;
  LogError(L"install folder '%s' is owned by neither Administrators nor SYSTEM, refused for all users",
           dir.c_str());
  return false;
}
