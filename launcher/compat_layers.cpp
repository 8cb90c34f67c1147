#include "launcher/compat_layers.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "framework/log/log.h"
#include "framework/registry/scoped_reg_key.h"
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

// A key that a registry link opened (with REG_OPTION_OPEN_LINK) holds the link's target
// in this value.
bool IsLinkKey(HKEY key) {
  DWORD type = REG_NONE;
  return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_LINK;
}

// The Layers key of HKCU, each level opened relative to its held parent without following
// a link: the task's runner does this upkeep elevated in its user's hive, where the user
// may plant a registry link that leads the read, write and delete into another key.
bool OpenLayersKey(CScopedRegKey* layers) {
  std::vector<std::wstring> names;
  Utils::Split(&names, kLayersKey, L'\\', false);
  CScopedRegKey above[2];  // the level just opened and its parent, in turn
  HKEY parent = HKEY_CURRENT_USER;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    CScopedRegKey& level = last ? *layers : above[i % 2];
    const REGSAM access = last ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE;
    if (RegOpenKeyExW(parent, names[i].c_str(), REG_OPTION_OPEN_LINK, access, level.receive()) != ERROR_SUCCESS) {
      return false;
    }
    if (IsLinkKey(level.get())) {
      LogError(L"CLauncherApp::_RemoveAppCompatFlagsEntry, registry key %s is a link, left alone", names[i].c_str());
      return false;
    }
    parent = level.get();
  }
  return true;
}

// The value as text; empty when it is missing or no string.
std::wstring ReadLayers(HKEY layers, const std::wstring& name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(layers, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
    return std::wstring();
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(layers, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

}  // namespace

bool RemoveAppCompatFlagsEntry(const std::wstring& exe_path) {
  if (exe_path.empty()) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is empty.");
    return false;
  }
  CScopedRegKey layers;
  const std::wstring value = OpenLayersKey(&layers) ? ReadLayers(layers.get(), exe_path) : std::wstring();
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
    RegDeleteValueW(layers.get(), exe_path.c_str());
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, delete compat flag.",
            exe_path.c_str());
    return !tokens.empty();
  }
  if (_wcsicmp(kept.c_str(), value.c_str()) == 0) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, no need change compat flag.",
            exe_path.c_str());
    return false;
  }
  if (RegSetValueExW(layers.get(), exe_path.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kept.c_str()),
                     static_cast<DWORD>((kept.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
    LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, compat flag set fail.",
            exe_path.c_str());
    return false;
  }
  LogInfo(L"CLauncherApp::_RemoveAppCompatFlagsEntry, app path is %s, compat flag set ok.",
          exe_path.c_str());
  return true;
}

}  // namespace LauncherUpkeep
