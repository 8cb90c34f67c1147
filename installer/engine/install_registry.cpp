/*
 * Writes the install and uninstall records of an installation and keeps the Run value pointing at
 * the launcher. Every string goes through SaveString under the root InstallRoot picks, HKLM for
 * install mode 2 (the machine-wide mode) and HKCU for any other. A failed write only logs the last
 * error, so later values are still written. RefreshAutoRunValue reads the Run value, takes its
 * program with CommandProgram and rewrites it only when that program lies inside installDir.
 */
#include "installer/engine/install_registry.h"

#include <windows.h>

#include "framework/app/orvel_app.h"
#include "framework/install/install_locations.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/text/string_utils.h"

namespace {

HKEY InstallRoot() {
  return COrvelApp::Instance()->GetInstallMode() == 2 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// failure_format carries one "%d" for the last error.
void SaveString(const std::wstring& key, const wchar_t* name, const std::wstring& value,
                const wchar_t* failure_format) {
  if (!Utils::SetRegistryString(InstallRoot(), key, name, value)) {
    LogWarn(failure_format, static_cast<int>(GetLastError()));
  }
}

// The program of a command: the quoted text at its start, or the whole command.
std::wstring CommandProgram(const std::wstring& command) {
  // Example: "\"C:\\A\\b.exe\" --x" gives C:\A\b.exe; an unquoted command is returned whole, and
  // with no closing quote everything after the opening quote is returned.
  if (command.empty() || command[0] != L'"') return command;
  const size_t end = command.find(L'"', 1);
  // end - 1 is the length from position 1; npos keeps the rest.
  return command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
}

}  // namespace

void AddInstallReg(const InstallPaths& paths) {
  const COrvelApp* app = COrvelApp::Instance();
  const ProductInfo& info = app->GetProductInfo();
  const std::wstring key = ProjUtils::GetProductRegKeyPath(info.product_key);
  LogInfo(L"Add Install Reg to '%s", key.c_str());
  SaveString(key, L"LocaleName", app->GetProductName(), L"save localeName failed, error=%d");
  SaveString(key, L"InstallDir", paths.installDir, L"save InstallDir failed, error=%d");
  SaveString(key, L"ExeFileName", paths.exeFileName, L"save ExeFileName failed, error=%d");
  SaveString(key, L"Version", info.product_version, L"save Version failed, error=%d");
  SaveString(key, L"DataDir", paths.dataDir, L"save DataDir failed, error=%d");
}

void AddUninstallReg(const InstallPaths& paths) {
  const COrvelApp* app = COrvelApp::Instance();
  const ProductInfo& info = app->GetProductInfo();
  const std::wstring key = ProjUtils::GetUninstallRegKeyPath(info.uninstall_key);
  LogInfo(L"Add Uninstall Reg to '%s", key.c_str());
  SaveString(key, L"DisplayName", app->GetProductName(), L"save DisplayName failed, error=%d");
  // Quoted so that an uninstaller path with spaces reads as one program.
  SaveString(key, L"UninstallString", L"\"" + paths.uninstallerPath + L"\"",
             L"save UninstallString failed, error=%d");
  SaveString(key, L"DisplayIcon", L"\"" + paths.iconPath + L"\"",
             L"save DisplayIcon failed, error=%d");
  SaveString(key, L"DisplayVersion", info.product_version, L"save DisplayVersion failed, error=%d");
  // A size of zero writes no EstimatedSize at all.
  if (info.install_size_kb != 0 &&
      !Utils::SetRegistryDword(InstallRoot(), key, L"EstimatedSize",
                               static_cast<DWORD>(info.install_size_kb))) {
    LogWarn(L"save EstimatedSize failed, error=%d", static_cast<int>(GetLastError()));
  }
  if (!info.company_name.empty()) {
    SaveString(key, L"Publisher", info.company_name, L"save Publisher failed, error=%d");
  }
}

void RefreshAutoRunValue(const InstallPaths& paths) {
  const std::wstring& key = COrvelApp::Instance()->GetProductInfo().autolaunch_key;
  const std::wstring program = CommandProgram(Utils::GetRunValue(key));
  if (program.empty()) {
    LogInfo(L"auto run off");
  } else if (_wcsicmp(program.c_str(), paths.launcherPath.c_str()) == 0) {
    LogInfo(L"auto run no change");
  } else if (!paths.installDir.empty() &&
             Utils::ToLower(program).find(Utils::ToLower(paths.installDir)) != std::wstring::npos) {
    LogInfo(L"update auto run info");
    if (!Utils::SetRunValue(key, L"\"" + paths.launcherPath + L"\"")) {
      LogWarn(L"save auto run failed, error=%d", static_cast<int>(GetLastError()));
    }
  } else {
    LogInfo(L"cur auto run dir is not same parent");
  }
}
