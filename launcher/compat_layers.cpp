#include "launcher/compat_layers.h"

#include <windows.h>

#include <vector>

#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/text/string_utils.h"

namespace LauncherUpkeep {

namespace {

const wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

const wchar_t* const kRemovedLayers[] = {
    L"WIN95",    L"WIN98",    L"WIN4SP5",  L"WIN2000",     L"WINXPSP2",    L"WINXPSP3", L"VISTARTM",
    L"VISTASP1", L"VISTASP2", L"WIN7RTM",  L"WINSRV03SP1", L"WINSRV08SP1", L"WIN8RTM",  L"HIGHDPIAWARE"};

bool IsRemovedLayer(const std::wstring& token) {
  for (const wchar_t* layer : kRemovedLayers) {
    if (_wcsicmp(token.c_str(), layer) == 0) return true;
  }
  return false;
}

}  // namespace

bool RemoveAppCompatFlagsEntry(const std::wstring& exe_path) {
  if (exe_path.empty()) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is empty.");
    return false;
  }
  // Most launchers carry no layers: the quick look keeps the shell's registry DLL, and the
  // user32 it starts, off the way to the application.
  const std::wstring value = Utils::HasRegistryValue(HKEY_CURRENT_USER, kLayersKey, exe_path)
                                 ? Utils::GetRegistryString(HKEY_CURRENT_USER, kLayersKey, exe_path, L"")
                                 : std::wstring();
  if (value.empty()) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, no compat flag or permission.",
            exe_path.c_str());
    return false;
  }
  std::vector<std::wstring> tokens;
  Utils::Split(&tokens, value, L' ', true);
  std::wstring kept;
  for (const std::wstring& token : tokens) {
    if (IsRemovedLayer(token)) continue;
    if (!kept.empty()) kept += L' ';
    kept += token;
  }
  if (kept.empty()) {
    Utils::DeleteRegistryValue(HKEY_CURRENT_USER, kLayersKey, exe_path);
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, delete compat flag.",
            exe_path.c_str());
    return !tokens.empty();
  }
  if (_wcsicmp(kept.c_str(), value.c_str()) == 0) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, no need change compat flag.",
            exe_path.c_str());
    return false;
  }
  if (!Utils::SetRegistryString(HKEY_CURRENT_USER, kLayersKey, exe_path, kept)) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, compat flag set fail.",
            exe_path.c_str());
    return false;
  }
  LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, compat flag set ok.",
          exe_path.c_str());
  return true;
}

}  // namespace LauncherUpkeep
