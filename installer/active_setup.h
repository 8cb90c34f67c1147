#pragma once

#include <string>
#include <vector>

// The Windows Active Setup record of the product, kept current by an MSI wrapper: the
// machine-wide node under HKEY_LOCAL_MACHINE and the per-user flags of every profile.
namespace ActiveSetup {

struct UserProfile {
  std::wstring sid;
  std::wstring folder;
  bool loaded = false;
};

// HKEY_LOCAL_MACHINE path of the node of a component GUID.
std::wstring NodePath(const std::wstring& guid);

// VersionSeed + 1, and Version = its four bytes as "a,b,c,d".
void IncreaseVersion(const std::wstring& guid);
// Deletes the node with its tree.
void DeleteNode(const std::wstring& guid);
// The profiles of the machine's ProfileList.
std::vector<UserProfile> EnumAllUsersRegistry();
// Loads the hive of every profile that is not loaded, deletes the per-user flags of
// every user hive, then unloads the hives it loaded.
void DeleteAllUsersFlag(const std::wstring& guid);
// Deletes the per-user flags under every user key of HKEY_USERS.
void DeleteOtherUsersFlag(const std::wstring& guid);

}  // namespace ActiveSetup
