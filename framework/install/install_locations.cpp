/*
 * Maps an install mode to the registry hive and shell folders it uses, with 2 selecting the
 * machine-wide ones. Resolves the product's install directory from one of three sources: the
 * InstallDir value under Software\<product_key>, a per-mode default, or a folder the user chose.
 * Of these functions, only GetProductPath creates a directory. DeleteInvalidShortcuts combines the
 * desktop and start menu finders and removes product shortcuts whose targets are gone.
 */
#include "framework/install/install_locations.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_finders.h"
#include "framework/text/string_utils.h"

namespace ProjUtils {

namespace {

const int kInstallModeAllUsers = 2;
const wchar_t kInstallDirValue[] = L"InstallDir";

HKEY RootForMode(int mode) {
  return mode == kInstallModeAllUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

bool IsAbsoluteFolder(const std::wstring& folder) {
  // OR 0x20 folds an ASCII capital onto its lower case, so one range test accepts both. An empty
  // string yields 0, which fails the test.
  const wchar_t drive = folder.empty() ? 0 : (folder[0] | 0x20);
  if (folder.size() >= 3 && drive >= L'a' && drive <= L'z' && folder[1] == L':' &&
      Utils::IsPathSeparator(folder[2]))
    return true;
  // Requiring more than two characters rejects a bare double separator. "C:Apps" fails because its
  // third character is not a separator, and "\Apps" fails because its second character is not one.
  return folder.size() > 2 && Utils::IsPathSeparator(folder[0]) && Utils::IsPathSeparator(folder[1]);
}

std::wstring GetProductRegKeyPath(const std::wstring& key) { return Utils::JoinPath(L"Software", key); }

std::wstring GetUninstallRegKeyPath(const std::wstring& key) {
  return Utils::JoinPath(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", key);
}

int GetInstalledMode(const std::wstring& product_key) {
  const std::wstring subkey = GetProductRegKeyPath(product_key);
  // The machine record is checked first, so a product recorded in both hives reports 2. An empty
  // value counts as no record.
  if (!Utils::GetRegistryString(HKEY_LOCAL_MACHINE, subkey, kInstallDirValue, L"").empty()) return 2;
  if (!Utils::GetRegistryString(HKEY_CURRENT_USER, subkey, kInstallDirValue, L"").empty()) return 1;
  return 0;
}

std::wstring ReadInstallDirFromRegistry(const ProductInfo& info, int mode, bool validate) {
  const std::wstring dir = Utils::GetRegistryString(
      RootForMode(mode), GetProductRegKeyPath(info.product_key), kInstallDirValue, L"");
  // An empty path would be judged relative to the current directory.
  if (dir.empty()) return dir;
  if (validate && !IsValidInstallDir(dir, info)) return std::wstring();
  return Utils::EnsureTrailingBackslash(dir);
}

std::wstring GetDefaultInstallDir(const ProductInfo& info, int mode) {
  // With validation, a record that points at a removed installation falls through to the default.
  const std::wstring registered = ReadInstallDirFromRegistry(info, mode, true);
  if (!registered.empty()) return registered;
  std::wstring dir = mode == kInstallModeAllUsers
                         ? Utils::GetProgramFilesPathEx(info.install_dir_name, false)
                         : Utils::GetLocalAppDataPathEx(
                               Utils::JoinPath(info.install_dir_name, L"Application"), false);
  // Only the default is trimmed. A registered directory keeps the trailing backslash that
  // ReadInstallDirFromRegistry adds.
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir;
}

std::wstring MakeInstallDir(const std::wstring& chosen_folder) {
  // Product info comes from the application singleton, which must exist before this is called.
  const ProductInfo& info = COrvelApp::Instance()->GetProductInfo();
  std::wstring dir = chosen_folder;
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  // The comparison ignores case. With install_dir_name X, "D:\Apps\x" is kept, while "D:\Apps\X2"
  // becomes "D:\Apps\X2\X".
  if (_wcsicmp(Utils::GetFileNamePart(dir, false).c_str(), info.install_dir_name.c_str()) != 0)
    dir = Utils::JoinPath(dir, info.install_dir_name);
  const std::wstring data_dir = Utils::GetLocalAppDataPath(info.data_dir);
  // The trailing backslash makes the prefix test match whole components. Suppose data_dir is
  // X\User Data under LocalAppData L. Choosing L gives L\X, which contains the data directory, so
  // this returns L\X\Application. Choosing L\Other gives L\Other\X, which does not contain it.
  if (Utils::StartsWithNoCase(data_dir, Utils::EnsureTrailingBackslash(dir)))
    dir = Utils::JoinPath(dir, L"Application");
  return dir;
}

std::wstring GetProductPath(const std::wstring& chosen_folder) {
  // This check runs before anything is made, so a relative folder is never created against the
  // current directory.
  if (!IsAbsoluteFolder(chosen_folder)) {
    LogError(L"GetProductPath, '%s' is not an absolute folder", chosen_folder.c_str());
    return std::wstring();
  }
  const std::wstring dir = MakeInstallDir(chosen_folder);
  if (!Utils::EnsureDirectory(dir, false)) {
    LogError(L"GetProductPath, create '%s' failed, error=%d", dir.c_str(), GetLastError());
    return std::wstring();
  }
  return dir;
}

bool IsRunValueMissing(const ProductInfo& info) {
  const std::wstring dir = Utils::GetRegistryString(
      HKEY_CURRENT_USER, GetProductRegKeyPath(info.product_key), kInstallDirValue, L"");
  return !dir.empty() && Utils::GetRunValue(info.autolaunch_key).empty();
}

std::wstring GetDesktopShortcutPath(const std::wstring& name, int mode) {
  const std::wstring file = name + L".lnk";
  return mode == kInstallModeAllUsers ? Utils::GetCommonDesktopPath(file) : Utils::GetDesktopPath(file);
}

std::wstring GetStartMenuDirPath(const std::wstring& name, int mode) {
  return mode == kInstallModeAllUsers ? Utils::GetCommonProgramsPath(name) : Utils::GetProgramsPath(name);
}

std::wstring GetStartMenuShortcutPath(const std::wstring& name, int mode) {
  return GetStartMenuDirPath(name + L".lnk", mode);
}

Utils::FolderWriter GetShortcutFolderWriter(int mode) {
  return mode == kInstallModeAllUsers ? Utils::FolderWriter::kAdministrators : Utils::FolderWriter::kUser;
}

int DeleteInvalidShortcuts(const ProductInfo& info, std::vector<std::wstring>* deleted) {
  std::vector<CShortcutInfo> shortcuts;
  FindDesktopShortcuts(info, &shortcuts);
  FindStartMenuShortcuts(info, &shortcuts);
  int count = 0;
  for (const CShortcutInfo& shortcut : shortcuts) {
    // A shortcut with an empty target is left alone. Only a shortcut that names a path which no
    // longer exists is a candidate.
    if (shortcut.target_path.empty() || PathFileExistsW(shortcut.target_path.c_str())) continue;
    // A deletion that fails is neither listed nor counted. The loop then continues with the rest.
    if (!Utils::DeleteFileInFolder(shortcut.shortcut_path, Utils::FolderWriter::kUser)) continue;
    if (deleted) deleted->push_back(shortcut.shortcut_path);
    ++count;
  }
  return count;
}

}  // namespace ProjUtils
