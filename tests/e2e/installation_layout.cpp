/*
 * Builds an installation on disk by hand for whole-program tests, then removes it again. The
 * constructor makes the install directory. The Put, Add and Write methods copy programs into it
 * and write the launcher ini, the manifest and the registry values. The destructor deletes the
 * registry keys, but only after WriteRegistryRecords has set a root, and then deletes the
 * directory. Every relative path given to the methods is joined to the install directory by Path.
 */
#include "tests/e2e/installation_layout.h"

#include <algorithm>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/registry/registry_utils.h"
#include "framework/text/text_conversion.h"

std::wstring TestPathFromEnv(const wchar_t* variable) {
  std::wstring path = Utils::GetEnvVar(variable);
  // Only a path starting with '/' is converted, and an empty or Windows path is returned as it is.
  // For example, "/tmp/app" becomes "Z:\tmp\app".
  if (path.empty() || path[0] != L'/') return path;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

CInstallationLayout::CInstallationLayout(const std::wstring& install_dir)
    : install_dir_(Utils::EnsureTrailingBackslash(install_dir)) {
  Utils::EnsureDirectory(install_dir_, false);
}

CInstallationLayout::~CInstallationLayout() {
  // registry_root_ stays null until WriteRegistryRecords runs, so a layout that never wrote
  // records leaves the registry alone. Keys are removed under the product key written last.
  if (registry_root_) {
    Utils::DeleteRegistryKey(registry_root_, ProjUtils::GetProductRegKeyPath(product_key_));
    Utils::DeleteRegistryKey(registry_root_, ProjUtils::GetUninstallRegKeyPath(product_key_));
  }
  Utils::DeleteDirectory(install_dir_, false);
}

std::wstring CInstallationLayout::Path(const std::wstring& relative) const {
  return Utils::JoinPath(install_dir_, relative);
}

bool CInstallationLayout::Exists(const std::wstring& relative) const {
  return GetFileAttributesW(Path(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CInstallationLayout::PutLauncher(const std::wstring& launcher_exe,
                                      const std::wstring& exe_file_name) {
  // FALSE lets the copy replace an existing file, so a test can put another launcher in place
  // between its cases.
  return CopyFileW(launcher_exe.c_str(), Path(exe_file_name).c_str(), FALSE) != FALSE;
}

bool CInstallationLayout::PutUninstaller(const std::wstring& uninstaller_exe) {
  return CopyFileW(uninstaller_exe.c_str(), Path(L"uninstall.exe").c_str(), FALSE) != FALSE;
}

bool CInstallationLayout::AddVersionDir(const std::wstring& name, const std::wstring& app_exe,
                                        const std::wstring& exe_name,
                                        const std::wstring& manifest_launch_name) {
  const std::wstring dir = Path(name);
  if (!Utils::EnsureDirectory(dir, false)) return false;
  if (!CopyFileW(app_exe.c_str(), Utils::JoinPath(dir, exe_name).c_str(), FALSE)) return false;
  // An empty launch name means no manifest.json is written at all, rather than one with an empty
  // launchName.
  if (manifest_launch_name.empty()) return true;
  const std::string manifest =
      "{\"launchName\": \"" + Utils::WideToUtf8(manifest_launch_name) + "\"}";
  // Success needs every byte written: the count WriteStringToFile returns must equal the
  // manifest's length.
  return Utils::WriteStringToFile(Utils::JoinPath(dir, L"manifest.json"), manifest, false) ==
         static_cast<int>(manifest.size());
}

bool CInstallationLayout::WriteLauncherIni(const std::wstring& version_dir_name) {
  const std::string bytes = Utils::WideToUtf8(version_dir_name);
  return Utils::WriteStringToFile(Path(L"Mivo.ini"), bytes, false) ==
         static_cast<int>(bytes.size());
}

std::string CInstallationLayout::ReadLauncherIni() const {
  std::string bytes;
  Utils::ReadFileToString(Path(L"Mivo.ini"), &bytes);
  return bytes;
}

bool CInstallationLayout::WriteRegistryRecords(int mode, const std::wstring& product_key,
                                               const std::wstring& version) {
  // Any mode other than 2, not only mode 1, writes under HKEY_CURRENT_USER.
  registry_root_ = mode == 2 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  product_key_ = product_key;
  const std::wstring key = ProjUtils::GetProductRegKeyPath(product_key);
  const std::wstring uninstall = ProjUtils::GetUninstallRegKeyPath(product_key);
  // The path is quoted so that an install directory containing spaces stays a single command-line
  // argument.
  const std::wstring uninstaller = L"\"" + Path(L"uninstall.exe") + L"\"";
  return Utils::SetRegistryString(registry_root_, key, L"InstallDir", install_dir_) &&
         Utils::SetRegistryString(registry_root_, key, L"ExeFileName", L"Mivo.exe") &&
         Utils::SetRegistryString(registry_root_, key, L"Version", version) &&
         Utils::SetRegistryString(registry_root_, key, L"DataDir",
                                  Utils::GetLocalAppDataPath(L"Mivo\\User Data")) &&
         Utils::SetRegistryString(registry_root_, uninstall, L"DisplayName", L"Mivo") &&
         Utils::SetRegistryString(registry_root_, uninstall, L"UninstallString", uninstaller) &&
         Utils::SetRegistryString(registry_root_, uninstall, L"DisplayIcon",
                                  L"\"" + Path(L"Mivo.exe") + L"\"") &&
         Utils::SetRegistryString(registry_root_, uninstall, L"DisplayVersion", version);
}
