#pragma once

#include <windows.h>

#include <string>

#include "framework/files/user_folders.h"

// For tests: while alive, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process point
// at fresh scratch keys, so a test writes the registry as the programs do without
// touching the real hives. The scratch keys are deleted afterwards. The system finds the
// user's profile folder in the machine hive: it is read before and kept meanwhile.
class CScopedRegistryOverride {
 public:
  CScopedRegistryOverride() {
    Utils::SetUserProfileRootForTesting(Utils::GetUserProfileRoot());
    scratch_ = L"Software\\OrvelTestScratch\\" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(GetTickCount64());
    RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\HKCU").c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &hkcu_, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (scratch_ + L"\\HKLM").c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &hklm_, nullptr);
    ok_ = hkcu_ && hklm_ && RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_) == ERROR_SUCCESS &&
          RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_) == ERROR_SUCCESS;
  }
  ~CScopedRegistryOverride() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (hkcu_) RegCloseKey(hkcu_);
    if (hklm_) RegCloseKey(hklm_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
    Utils::SetUserProfileRootForTesting(std::wstring());
  }
  CScopedRegistryOverride(const CScopedRegistryOverride&) = delete;
  CScopedRegistryOverride& operator=(const CScopedRegistryOverride&) = delete;

  bool ok() const { return ok_; }

 private:
  std::wstring scratch_;
  HKEY hkcu_ = nullptr;
  HKEY hklm_ = nullptr;
  bool ok_ = false;
};
