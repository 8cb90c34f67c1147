#include "installer/engine/install_options.h"

#include <shlwapi.h>

#include "framework/app/orvel_app.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "installer/engine/install_dir_access.h"

namespace {

constexpr int kMachineWide = 2;

}  // namespace

bool InstallOptions::ResolvePaths(InstallPaths* paths, Utils::CMadeFolders* made) const {
  const COrvelApp* app = COrvelApp::Instance();
  const ProductInfo& info = app->GetProductInfo();
  const int mode = app->GetInstallMode();
  paths->installDir = targetDir.empty() ? ProjUtils::GetDefaultInstallDir(info, mode) : targetDir;
  if (mode == kMachineWide) {
    // Recorded in HKLM, and given the update task, as the folder it names.
    const std::wstring named = InstallDirAsNamed(paths->installDir);
    if (named != paths->installDir) {
      LogInfo(L"InstallUtils::Install install folder '%s' is '%s'", paths->installDir.c_str(), named.c_str());
      paths->installDir = named;
    }
  }
  paths->versionDirName = info.version_dir_name;
  paths->appDir = Utils::JoinPath(paths->installDir, paths->versionDirName);
  paths->launcherIniPath = Utils::JoinPath(paths->installDir, ProjUtils::kLauncherIniName);
  paths->dataDir = Utils::GetLocalAppDataPath(info.data_dir);
  paths->exeFileName = info.exe_file_name;
  paths->launcherPath = Utils::JoinPath(paths->installDir, paths->exeFileName);
  paths->iconPath = Utils::JoinPath(paths->installDir, L"icon.ico");
  paths->uninstallerPath = Utils::JoinPath(paths->installDir, L"uninstall.exe");
  paths->appExePath = Utils::JoinPath(paths->appDir, paths->exeFileName);
  if (paths->installDir.empty()) return true;
  // Asked before anything is made: a level made below a folder others may change, or
  // through a link there, would be made where they chose.
  if (!IsInstallDirOwnerAccepted(paths->installDir, mode)) return false;
  Utils::CMadeFolders own;
  Utils::CMadeFolders* levels = made ? made : &own;
  if (!PathIsDirectoryW(paths->installDir.c_str())) CreateInstallDir(paths->installDir, mode, true, levels);
  // Asked after the creation too: a level that someone else made first is theirs.
  if (IsInstallDirOwnerAccepted(paths->installDir, mode) && SecureInstallDir(paths->installDir, mode)) return true;
  levels->RemoveEmpty();
  return false;
}
