/*
 * Removes per-user registry values whose names contain the install directory from two keys that
 * Windows keeps. Both public functions call one helper, passing a key path and their own log
 * texts. The helper opens the key for reading and collects the matching value names. It then
 * deletes each one by key path and name.
 */
#include "uninstaller/registry_traces.h"

#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/registry/scoped_reg_key.h"

namespace {

const wchar_t kMuiCacheKey[] =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
const wchar_t kWerHelperKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\Windows Error Reporting\\RuntimeExceptionHelperModules";
// This is the longest value name read. A longer name fails with the buffer too small and is
// skipped.
const DWORD kMaxValueName = 512;

// Collects first and deletes afterwards: deleting while enumerating shifts the indexes.
void DeleteValuesNamingDirectory(const wchar_t* key_path, const std::wstring& install_dir,
                                 const wchar_t* open_failed_text, const wchar_t* removed_text) {
  CScopedRegKey key;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, key.receive());
  if (status != ERROR_SUCCESS) {
    // If the key is missing or cannot be opened, the failure is logged and nothing is deleted.
    LogError(open_failed_text, static_cast<int>(status));
    return;
  }
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxValueName + 1] = {};
    // length goes in as the buffer size including the terminator and comes back as the name's
    // length without it, which sizes the stored string.
    DWORD length = kMaxValueName + 1;
    const LSTATUS result =
        RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // An entry that cannot be read, such as an over-long name, is skipped and the next index is
    // tried.
    if (result != ERROR_SUCCESS) continue;
    // StrStrIW matches case-insensitively anywhere in the name, so "c:\app\bin\x.exe" matches
    // install_dir "C:\App".
    if (StrStrIW(name, install_dir.c_str())) names.emplace_back(name, length);
  }
  for (const std::wstring& name : names) {
    // Deletion goes through HKEY_CURRENT_USER and the path, not through the read-only handle still
    // held.
    Utils::DeleteRegistryValue(HKEY_CURRENT_USER, key_path, name);
    LogInfo(removed_text, name.c_str());
  }
}

}  // namespace

void DeleteApplinkReg(const std::wstring& install_dir) {
  DeleteValuesNamingDirectory(kMuiCacheKey, install_dir,
                              L"DeleteApplinkReg RegOpenKeyExW failed, error=%d",
                              L"Uninstall remove applink info '%s'");
}

void DeleteWerReg(const std::wstring& install_dir) {
  DeleteValuesNamingDirectory(kWerHelperKey, install_dir,
                              L"DeleteWerReg RegOpenKeyExW failed, error=%d",
                              L"Uninstall remove wer info '%s'");
}
