#pragma once

#include <string>
#include <vector>

#include "framework/app/product_info.h"

// Readers of an install directory's layout: the launcher ini names the current version
// directory, which holds the application's main executable and maybe a manifest.json
// naming it.
namespace ProjUtils {

// Fixed, whatever the configuration says: the launcher of every release reads this name.
extern const wchar_t kLauncherIniName[];

// The ini's whole content as the version directory name; nothing is trimmed, so a line
// end written into the file is part of the name. Empty when missing.
std::wstring ReadLauncherIni(const std::wstring& directory);
bool GetLauncherIniPath(const std::wstring& directory, std::wstring* path);
// The existing file that manifest.json's launchName names. With no launchName the
// reason is left in error for the caller to log.
bool GetManifestLaunchExe(const std::wstring& directory, const ProductInfo& info,
                          std::wstring* path, std::wstring* error);
// The manifest's executable, else exe_file_name, else Mivo.exe; from_manifest tells
// which, since the launcher renames only an executable the manifest did not name.
bool GetVersionDirMainExe(const std::wstring& directory, const ProductInfo& info,
                          std::wstring* path, bool* from_manifest);
bool IsValidInstallDir(const std::wstring& directory, const ProductInfo& info);
// A .exe or .dll in the directory (sub-directories while depth > 1) is signed by the
// signer of the running program.
bool HasSameSignerBinary(const std::wstring& directory, int depth);
// Positive when a is the higher version directory name: versions numerically, then for
// equal versions no suffix above any suffix and alphabetically earlier suffixes higher.
int CompareVersionDirNames(const std::wstring& a, const std::wstring& b);
// "<version_dir_name>.discarded": the name a torn or partial version directory is moved to
// before it is deleted, so that a delete stopped partway leaves nothing of it under a name
// that is started or put back. Never taken as a version directory.
std::wstring DiscardedVersionDirName(const std::wstring& version_dir_name);
// "<version_dir_name>.todelete": where the installer keeps the version it replaces until
// the new one is unpacked whole.
std::wstring BackupVersionDirName(const std::wstring& version_dir_name);
// A name the product gives a tree it set aside to delete: "<name>.todelete" (the
// installer's backup, the uninstaller's move), "<name>.todelete-<seconds>" (the launcher's)
// and the discarded name of version_dir_name. Letters fold.
bool IsSetAsideDirName(const ProductInfo& info, const std::wstring& name);
// Names of the sub-directories (links too) that IsSetAsideDirName takes; returns their number.
int ListSetAsideDirs(const ProductInfo& info, const std::wstring& install_dir, std::vector<std::wstring>* names);
// An update is under way, or was stopped: the version directory is torn (unpack marker,
// or empty), or the backup is there while the version directory is missing or holds no
// main executable. Until the installer's next run puts one of the two back, the backup
// is the only version to start, and neither is moved or deleted by anyone else.
bool IsUpdateUnfinished(const ProductInfo& info, const std::wstring& install_dir);
// The ini's directory, else version_dir_name, else the highest version directory; never a
// set-aside or torn one. While an update is unfinished, the backup or nothing.
bool FindMainExe(const ProductInfo& info, const std::wstring& install_dir,
                 std::wstring* version_dir_name, std::wstring* main_exe, bool* from_manifest);
// Holds a main executable, or a binary signed by the running program's signer.
bool IsVersionDir(const ProductInfo& info, const std::wstring& directory);
// Full paths of the sub-directories that are version directories; returns their number.
int ListVersionDirs(const ProductInfo& info, const std::wstring& install_dir,
                    std::vector<std::wstring>* dirs);
// Full paths of the sub-directories that hold nothing (or cannot be listed).
int ListEmptySubdirs(const std::wstring& directory, std::vector<std::wstring>* dirs);

}  // namespace ProjUtils
