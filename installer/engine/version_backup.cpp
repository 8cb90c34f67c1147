#include "installer/engine/version_backup.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/install/unpack_marker.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring BackupName(const InstallPaths& paths) { return ProjUtils::BackupVersionDirName(paths.versionDirName); }
std::wstring DiscardedName(const InstallPaths& paths) {
  return ProjUtils::DiscardedVersionDirName(paths.versionDirName);
}

// A version to go back to: a directory (no link) whose unpack ended.
bool IsWholeVersionDir(const std::wstring& path) {
  return PathIsDirectoryW(path.c_str()) && !Utils::IsReparsePoint(path) && !IsTornVersionDir(path);
}

// On failure the walk's error stays the last error, for the caller's line.
bool OpenInstallDir(const InstallPaths& paths, Utils::CWalkedFolder* dir) {
  const Utils::WalkResult result = Utils::CWalkedFolder::Open(paths.installDir, L"", false, dir);
  if (result == Utils::WalkResult::kOpened) return true;
  const DWORD error = GetLastError();
  LogError(L"InstallUtils::Install open '%s' failed: %s, error=%d", paths.installDir.c_str(),
           Utils::DescribeWalkResult(result), static_cast<int>(error));
  SetLastError(error);
  return false;
}

// Whatever is found under the discarded name goes: it is never kept. True when it is gone.
bool DeleteDiscarded(const Utils::CWalkedFolder& dir, const InstallPaths& paths) {
  const std::wstring discarded = dir.Join(DiscardedName(paths));
  if (!Exists(discarded)) return true;
  LogInfo(L"InstallUtils::Install delete target directory '%s'", discarded.c_str());
  return dir.DeleteChildTree(DiscardedName(paths));
}

// The tree under the version name moved off to the discarded name (an older discarded
// tree deleted first). False, logged, when it stays under its name.
bool MoveOff(const Utils::CWalkedFolder& dir, const InstallPaths& paths) {
  const std::wstring discarded = dir.Join(DiscardedName(paths));
  LogInfo(L"InstallUtils::Install move %s to %s", paths.appDir.c_str(), discarded.c_str());
  if (DeleteDiscarded(dir, paths) && dir.RenameChild(paths.versionDirName, DiscardedName(paths))) return true;
  const DWORD error = GetLastError();
  LogError(L"InstallUtils::Install move %s to %s failed, error=%d", paths.appDir.c_str(), discarded.c_str(),
           static_cast<int>(error));
  SetLastError(error);
  return false;
}

}  // namespace

namespace VersionBackup {

std::wstring PathOf(const InstallPaths& paths) { return ProjUtils::BackupVersionDirName(paths.appDir); }

void RestoreLeftover(const InstallPaths& paths) {
  if (paths.installDir.empty()) return;
  const std::wstring backup = PathOf(paths);
  // An unfinished update's backup comes back. A whole version directory is newer than the
  // backup beside it (a per-user installation keeps one); a link in its place goes at the
  // backup step.
  ProductInfo info = COrvelApp::Instance()->GetProductInfo();
  info.version_dir_name = paths.versionDirName;
  if (ProjUtils::IsUpdateUnfinished(info, paths.installDir) && IsWholeVersionDir(backup)) {
    LogInfo(L"InstallUtils::Install restore %s left by an unfinished run", backup.c_str());
    Restore(paths);
  }
  // Every other tree set aside goes: what a stopped delete left, what the launcher set
  // aside. The backup stays for the backup step, which deletes it before its move.
  std::vector<std::wstring> names;
  ProjUtils::ListSetAsideDirs(info, paths.installDir, &names);
  const auto is_backup = [&](const std::wstring& name) {
    return _wcsicmp(name.c_str(), BackupName(paths).c_str()) == 0;
  };
  names.erase(std::remove_if(names.begin(), names.end(), is_backup), names.end());
  if (names.empty()) return;
  Utils::CWalkedFolder dir;
  if (!OpenInstallDir(paths, &dir)) return;
  for (const std::wstring& name : names) {
    LogInfo(L"InstallUtils::Install delete target directory '%s'", dir.Join(name).c_str());
    if (!dir.DeleteChildTree(name)) {
      LogError(L"InstallUtils::Install delete target directory '%s' failed, error=%d", dir.Join(name).c_str(),
               static_cast<int>(GetLastError()));
    }
  }
}

bool MoveAside(const InstallPaths& paths) {
  if (!PathIsDirectoryW(paths.appDir.c_str())) return true;
  Utils::CWalkedFolder dir;
  if (!OpenInstallDir(paths, &dir)) return false;
  DeleteDiscarded(dir, paths);
  const std::wstring backup = PathOf(paths);
  if (Exists(backup)) {
    LogWarn(L"Delete exists target directory '%s'", backup.c_str());
    dir.DeleteChildTree(BackupName(paths));
  }
  LogInfo(L"InstallUtils::Install move %s to %s", paths.appDir.c_str(), backup.c_str());
  return dir.RenameChild(paths.versionDirName, BackupName(paths));
}

void Restore(const InstallPaths& paths) {
  const bool partial = Exists(paths.appDir);
  const bool backup = IsWholeVersionDir(PathOf(paths));
  if (!partial && !backup && !Exists(Utils::JoinPath(paths.installDir, DiscardedName(paths)))) return;
  Utils::CWalkedFolder dir;
  if (!OpenInstallDir(paths, &dir)) return;
  if (partial) {
    LogWarn(L"delete target directory '%s'", paths.appDir.c_str());
    if (Utils::IsReparsePoint(paths.appDir)) {
      // Nothing was unpacked into a link: only the link goes.
      dir.DeleteChildTree(paths.versionDirName);
    } else if (!MoveOff(dir, paths)) {
      // Untouched, so still marked torn: the next run puts the backup back.
      return;
    }
  }
  if (backup && !dir.RenameChild(BackupName(paths), paths.versionDirName)) {
    LogError(L"Revert old install dir failed, error=%ld", static_cast<long>(GetLastError()));
  }
  DeleteDiscarded(dir, paths);
}

void DiscardTorn(const InstallPaths& paths) {
  Utils::CWalkedFolder dir;
  if (OpenInstallDir(paths, &dir) && MoveOff(dir, paths)) DeleteDiscarded(dir, paths);
}

void Delete(const InstallPaths& paths) {
  const std::wstring backup = PathOf(paths);
  if (!Exists(backup)) return;
  Utils::CWalkedFolder dir;
  if (!OpenInstallDir(paths, &dir)) return;
  LogInfo(L"InstallUtils::Install delete target directory '%s'", backup.c_str());
  dir.DeleteChildTree(BackupName(paths));
}

}  // namespace VersionBackup
