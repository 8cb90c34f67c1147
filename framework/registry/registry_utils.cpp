/*
 * Thin wrappers over the Windows registry. Each one first rejects a null root or an empty subkey,
 * and for named writes, deletes and DWORD reads also an empty name. It then makes a single shell
 * or advapi32 call and turns the result into a bool, the value or the caller's default. The
 * Run-key helpers fix the root and the path, while the compatibility mark and the vendor check
 * open fixed keys directly.
 */
#include "framework/registry/registry_utils.h"

#include <shlwapi.h>

#include <cwchar>
#include <vector>

#include "framework/log/log.h"
#include "framework/registry/scoped_reg_key.h"

namespace Utils {

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kCompatibilityAssistantKey[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
    L"Assistant\\Persisted";
// This is 10241 wide characters, so a 10240-character string plus its terminator fits.
const DWORD kStringReadBytes = 20482;

// Guard shared by every wrapper, so no call is made with a null root or an empty path.
bool UsableKey(HKEY root, const std::wstring& subkey) { return root && !subkey.empty(); }

}  // namespace

DWORD GetRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& name,
                       DWORD default_value) {
  if (!UsableKey(root, subkey) || name.empty()) return default_value;
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  // A value larger than four bytes, such as a REG_QWORD, fails here because the buffer is too
  // small, and the default comes back.
  if (SHGetValueW(root, subkey.c_str(), name.c_str(), &type, &value, &size) != ERROR_SUCCESS)
    return default_value;
  return value;
}

bool HasRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name) {
  if (!UsableKey(root, subkey)) return false;
  CScopedRegKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS)
    return false;
  // Null data and size pointers ask only whether the value exists. A zero-byte value still counts,
  // and an empty name tests the key's default value.
  return RegQueryValueExW(key.get(), name.empty() ? nullptr : name.c_str(), nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring GetRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name,
                               const std::wstring& default_value) {
  if (!UsableKey(root, subkey)) return default_value;
  // Zero-filled so that a short value is already terminated.
  std::vector<wchar_t> buffer(kStringReadBytes / sizeof(wchar_t), L'\0');
  DWORD size = kStringReadBytes;
  DWORD type = 0;
  if (SHGetValueW(root, subkey.c_str(), name.empty() ? nullptr : name.c_str(), &type,
                  buffer.data(), &size) != ERROR_SUCCESS)
    return default_value;
  // Data written without a terminator may fill the buffer: never read past it.
  return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

bool SetRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& name,
                      DWORD value) {
  if (!UsableKey(root, subkey) || name.empty()) return false;
  return SHSetValueW(root, subkey.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value)) ==
         ERROR_SUCCESS;
}

bool SetRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name,
                       const std::wstring& text) {
  if (!UsableKey(root, subkey) || name.empty()) return false;
  // The size leaves out the terminator, so empty text stores zero bytes.
  return SHSetValueW(root, subkey.c_str(), name.c_str(), REG_SZ, text.c_str(),
                     static_cast<DWORD>(text.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool DeleteRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name) {
  if (!UsableKey(root, subkey) || name.empty()) return false;
  return SHDeleteValueW(root, subkey.c_str(), name.c_str()) == ERROR_SUCCESS;
}

bool DeleteRegistryKey(HKEY root, const std::wstring& subkey) {
  if (!UsableKey(root, subkey)) return false;
  // Fails when the key is already gone.
  return SHDeleteKeyW(root, subkey.c_str()) == ERROR_SUCCESS;
}

std::wstring GetRunValue(const std::wstring& name) {
  return GetRegistryString(HKEY_CURRENT_USER, kRunKey, name, L"");
}

bool SetRunValue(const std::wstring& name, const std::wstring& command) {
  return SetRegistryString(HKEY_CURRENT_USER, kRunKey, name, command);
}

bool DeleteRunValue(const std::wstring& name) {
  return DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, name);
}

bool MarkCompatibilityAssistantPersisted() {
  CScopedRegKey key;
  // The key is opened, not created: when it is absent, nothing is written and false is returned.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kCompatibilityAssistantKey, 0,
                    KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                    key.receive()) != ERROR_SUCCESS)
    return false;
  wchar_t path[MAX_PATH] = {};
  // The value is named by the running program's full path and holds 1.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD one = 1;
  return RegSetValueExW(key.get(), path, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                        sizeof(one)) == ERROR_SUCCESS;
}

bool IsNexwellOrKelvoInstalled() {
  CScopedRegKey key;
  // Reads the 64-bit view even from a 32-bit process. Each failed open is logged with its code
  // before the next try, and the first key found gives true.
  LONG ret = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nexwell", 0,
                           KEY_READ | KEY_WOW64_64KEY, key.receive());
  if (ret == ERROR_SUCCESS) return true;
  LogError(L"Read Nexwell failed, ret=%d", static_cast<int>(ret));
  // receive() closes the earlier handle before it is reused.
  ret = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kelvo", 0, KEY_READ | KEY_WOW64_64KEY,
                      key.receive());
  if (ret == ERROR_SUCCESS) return true;
  LogError(L"Read Kelvo failed, ret=%d", static_cast<int>(ret));
  return false;
}

}  // namespace Utils
