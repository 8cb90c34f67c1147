/*
 * Maintains the Active Setup registration of a component named by a GUID: the machine-wide node
 * under HKEY_LOCAL_MACHINE and the per-user copies under HKEY_USERS. IncreaseVersion bumps the
 * node's VersionSeed and writes a Version derived from it, and DeleteNode removes the node.
 * DeleteAllUsersFlag lists profiles from ProfileList, enables privileges and loads each profile's
 * ntuser.dat under its SID. It then lets DeleteOtherUsersFlag delete the per-user keys from every
 * long-named hive under HKEY_USERS, and unloads only the hives whose UserProfile it marked loaded.
 */
#include "installer/active_setup.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"

namespace ActiveSetup {

namespace {

// Closes a registry key when its ScopedKey goes out of scope.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer<HKEY>::type, KeyCloser>;

// Filled with a sub-key name of HKEY_USERS and the GUID; both forms are deleted in each hive,
// whatever the bitness.
constexpr wchar_t kWowFlag[] = L"%s\\Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\%s";
constexpr wchar_t kFlag[] = L"%s\\Software\\Microsoft\\Active Setup\\Installed Components\\%s";
// Built-in service accounts (S-1-5-18 and the like) have short SIDs.
constexpr size_t kShortSid = 8;

// Names of the sub-keys of an open key, at most 255 characters each.
std::vector<std::wstring> SubKeyNames(HKEY key) {
  DWORD count = 0;
  std::vector<std::wstring> names;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  printf("\nNumber of subkeys: %d\n", static_cast<int>(count));
  for (DWORD i = 0; i < count; ++i) {
    wchar_t name[256];
    // length goes in as the buffer size, with room for the terminator, and comes back as the
    // name's length without it; a sub-key that fails to enumerate is skipped.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      names.emplace_back(name, length);
    }
  }
  return names;
}

// Enables the debug, backup and restore privileges in the process token; the backup and restore
// ones are what RegLoadKeyW requires.
bool GrandProcessPrivilege() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
    LogError(L"GrandProcessPrivilege, OpenProcessToken failed, error=%d", static_cast<int>(GetLastError()));
    return false;
  }
  CScopedKernelHandle token(raw);
  const wchar_t* names[] = {SE_DEBUG_NAME, SE_BACKUP_NAME, SE_RESTORE_NAME};
  // TOKEN_PRIVILEGES declares room for one entry, so this local struct with the same head lays out
  // three.
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[3];
  } wanted = {3, {}};
  for (int i = 0; i < 3; ++i) {
    if (!LookupPrivilegeValueW(nullptr, names[i], &wanted.privileges[i].Luid)) {
      LogError(L"GrandProcessPrivilege, LookupPrivilegeValue failed, error=%d", static_cast<int>(GetLastError()));
      return false;
    }
    wanted.privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
  }
  // AdjustTokenPrivileges succeeds even when some privileges are not held and reports that only
  // through ERROR_NOT_ALL_ASSIGNED, so that error is checked too.
  if (!AdjustTokenPrivileges(token.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted), 0, nullptr, nullptr) ||
      GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    LogError(L"GrandProcessPrivilege, AdjustTokenPrivileges failed, error=%d", static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

}  // namespace

// A path relative to HKEY_LOCAL_MACHINE; on 64-bit Windows it points into Wow6432Node.
std::wstring NodePath(const std::wstring& guid) {
  return Utils::FormatString(Utils::Is64BitWindows()
                                 ? L"Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\%s"
                                 : L"Software\\Microsoft\\Active Setup\\Installed Components\\%s",
                             guid.c_str());
}

void IncreaseVersion(const std::wstring& guid) {
  const std::wstring node = NodePath(guid);
  DWORD seed = Utils::GetRegistryDword(HKEY_LOCAL_MACHINE, node, L"VersionSeed", 0);
  if (seed == 0) {
    LogWarn(L"CInstallApp::_IncreaseActiveSetupVersion, ReadRegDword value=0, node=%s, error=%d", node.c_str(),
            static_cast<int>(GetLastError()));
  }
  // A seed read as 0 becomes 1.
  ++seed;
  if (!Utils::SetRegistryDword(HKEY_LOCAL_MACHINE, node, L"VersionSeed", seed)) {
    LogError(L"CInstallApp::_IncreaseActiveSetupVersion, WriteRegDword failed, node=%s, error=%d", node.c_str(),
             static_cast<int>(GetLastError()));
  }
  // Each byte of the seed becomes one comma-separated field, high byte first: seed 258 (0x102)
  // gives "0,0,1,2".
  const std::wstring version = Utils::FormatString(L"%d,%d,%d,%d", static_cast<int>((seed >> 24) & 0xFF),
                                                   static_cast<int>((seed >> 16) & 0xFF),
                                                   static_cast<int>((seed >> 8) & 0xFF), static_cast<int>(seed & 0xFF));
  LogError(L"CInstallApp::_IncreaseActiveSetupVersion, new version=%s", version.c_str());
  if (!Utils::SetRegistryString(HKEY_LOCAL_MACHINE, node, L"Version", version)) {
    LogError(L"CInstallApp::_IncreaseActiveSetupVersion, WriteRegDword failed, node=%s, error=%d", node.c_str(),
             static_cast<int>(GetLastError()));
  }
}

void DeleteNode(const std::wstring& guid) {
  const std::wstring node = NodePath(guid);
  if (!Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, node)) {
    LogError(L"CInstallApp::_RunMsiUninstall, DeleteRegNode failed, node=%s, error=%d", node.c_str(),
             static_cast<int>(GetLastError()));
  }
}

std::vector<UserProfile> EnumAllUsersRegistry() {
  std::vector<UserProfile> profiles;
  const wchar_t* list = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  HKEY raw = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, list, 0, KEY_READ, &raw);
  if (status != ERROR_SUCCESS) {
    LogError(L"EnumAllUsersRegistry, RegOpenKeyExW failed, error=%d", static_cast<int>(status));
    return profiles;
  }
  ScopedKey key(raw);
  // Each sub-key is a SID; profiles without a ProfileImagePath are skipped, and loaded starts
  // false.
  for (const std::wstring& sid : SubKeyNames(key.get())) {
    const std::wstring folder =
        Utils::GetRegistryString(HKEY_LOCAL_MACHINE, std::wstring(list) + L"\\" + sid, L"ProfileImagePath", L"");
    if (folder.empty()) {
      LogError(L"EnumAllUsersRegistry, ReadRegString ProfileImagePath failed, sid=%s, error=%d", sid.c_str(),
               static_cast<int>(GetLastError()));
      continue;
    }
    profiles.push_back({sid, folder, false});
  }
  return profiles;
}

void DeleteAllUsersFlag(const std::wstring& guid) {
  std::vector<UserProfile> profiles = EnumAllUsersRegistry();
  if (!profiles.empty()) {
    LogInfo(L"CInstallApp::_DeleteAllUsersActiveSetupFlag, found %d users", static_cast<int>(profiles.size()));
    // The hive loads below run whatever this returns, and each failure is logged per profile.
    GrandProcessPrivilege();
    for (UserProfile& profile : profiles) {
      // Names of 8 characters or fewer, such as "S-1-5-18", are not loaded.
      if (profile.sid.size() <= kShortSid) continue;
      const std::wstring hive = profile.folder + L"\\ntuser.dat";
      // The hive is mounted as HKEY_USERS\<sid>, where DeleteOtherUsersFlag finds it among the
      // other sub-keys.
      const LONG status = RegLoadKeyW(HKEY_USERS, profile.sid.c_str(), hive.c_str());
      if (status != ERROR_SUCCESS) {
        LogError(L"CInstallApp::_DeleteAllUsersActiveSetupFlag, RegLoadKeyW('%s', '%s') failed, error=%d",
                 profile.sid.c_str(), hive.c_str(), static_cast<int>(status));
        continue;
      }
      // Marks the hive for unloading; profiles whose load failed keep false and are left alone.
      profile.loaded = true;
    }
  }
  // Runs even when no profile was found, so hives already under HKEY_USERS are still visited.
  DeleteOtherUsersFlag(guid);
  // A hive left loaded stays locked until the next restart and blocks that user's logon.
  for (const UserProfile& profile : profiles) {
    if (!profile.loaded) continue;
    const LONG status = RegUnLoadKeyW(HKEY_USERS, profile.sid.c_str());
    if (status != ERROR_SUCCESS) {
      LogError(L"CInstallApp::_DeleteAllUsersActiveSetupFlag, RegUnLoadKeyW('%s') failed, error=%d",
               profile.sid.c_str(), static_cast<int>(status));
    }
  }
}

void DeleteOtherUsersFlag(const std::wstring& guid) {
  // On Vista and later only an administrator goes on; earlier systems skip the check.
  if (Utils::IsVistaOrLater() && !Utils::IsRunningAsAdmin()) {
    LogError(L"CInstallApp::_DeleteOtherUsersActiveSetupFlag, not admin user, wont delete other user's data");
    return;
  }
  HKEY raw = nullptr;
  // A null sub-key name opens a new handle to HKEY_USERS itself.
  const LONG status = RegOpenKeyExW(HKEY_USERS, nullptr, 0, KEY_READ, &raw);
  if (status != ERROR_SUCCESS) {
    LogError(L"CInstallApp::_DeleteOtherUsersActiveSetupFlag, RegOpenKeyEx failed, error=%d", static_cast<int>(status));
    return;
  }
  ScopedKey users(raw);
  for (const std::wstring& user : SubKeyNames(users.get())) {
    // The same length rule as in DeleteAllUsersFlag: 8-character names such as ".DEFAULT" are
    // skipped, while all longer names go on.
    if (user.size() <= kShortSid) continue;
    const std::wstring wow = Utils::FormatString(kWowFlag, user.c_str(), guid.c_str());
    const std::wstring plain = Utils::FormatString(kFlag, user.c_str(), guid.c_str());
    LogInfo(L"CInstallApp::_DeleteOtherUsersActiveSetupFlag, other user DeleteRegNode '%s'", wow.c_str());
    if (!Utils::DeleteRegistryKey(HKEY_USERS, wow)) {
      LogError(L"CInstallApp::_DeleteOtherUsersActiveSetupFlag,  other user DeleteRegNode('%s') failed, error=%d",
               wow.c_str(), static_cast<int>(GetLastError()));
    }
    LogInfo(L"CInstallApp::_DeleteAllUsersActiveSetupFlag, other user DeleteRegNode '%s'", plain.c_str());
    if (!Utils::DeleteRegistryKey(HKEY_USERS, plain)) {
      LogError(L"CInstallApp::_DeleteOtherUsersActiveSetupFlag,  other user DeleteRegNode('%s') failed, error=%d",
               plain.c_str(), static_cast<int>(GetLastError()));
    }
  }
}

}  // namespace ActiveSetup
