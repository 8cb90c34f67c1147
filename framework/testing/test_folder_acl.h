#pragma once

// Reads a folder's owner and DACL back through a handle, for tests of the folders the
// suite makes for Administrators.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/known_folders.h"
#include "framework/system/folder_security.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/text_conversion.h"

namespace testing_acl {

struct Ace {
  std::wstring sid;  // string form, "S-1-5-32-544"
  DWORD mask;
};

struct Security {
  bool read = false;
  std::wstring owner;
  bool only_allow_entries = true;
  std::vector<Ace> allowed;
};

inline std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

inline Security ReadSecurity(const std::wstring& path) {
  Security result;
  CScopedKernelHandle file(CreateFileW(path.c_str(), READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return result;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return result;
  result.owner = SidText(owner);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) break;
    if (static_cast<ACE_HEADER*>(raw)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      result.only_allow_entries = false;
      continue;
    }
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    result.allowed.push_back({SidText(&ace->SidStart), ace->Mask});
  }
  LocalFree(descriptor);
  result.read = true;
  return result;
}

constexpr wchar_t kAdmins[] = L"S-1-5-32-544";
constexpr wchar_t kSystem[] = L"S-1-5-18";
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

inline bool IsAdministrator(const Security& security, const Ace& ace) {
  return ace.sid == kAdmins || ace.sid == kSystem || ace.sid == security.owner;
}

// Wine keeps no descriptor on disk: it turns the DACL into Unix mode bits and builds a
// DACL from them on read (the owner, SYSTEM, Everyone). What both Windows and Wine show is
// who may change the folder, which is what matters: only Administrators (or, under Wine,
// the owner standing for them) and SYSTEM; others read at most. A folder made with a
// drive root's or the temporary folder's ACL gives Everyone more.
inline void ExpectOnlyAdministratorsMayChange(const std::wstring& dir) {
  const Security security = ReadSecurity(dir);
  ASSERT_TRUE(security.read) << Utils::WideToUtf8(dir);
  EXPECT_TRUE(security.only_allow_entries);
  bool system_full = false;
  for (const Ace& ace : security.allowed) {
    EXPECT_TRUE(IsAdministrator(security, ace) || (ace.mask & kWriteRights) == 0)
        << "entry for " << Utils::WideToUtf8(ace.sid) << " mask 0x" << std::hex << ace.mask;
    if (ace.sid == kSystem) system_full = (ace.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  EXPECT_TRUE(system_full);
}

// An owner reader for Utils::SetOwnerReaderForTesting: Wine owns every file by the Unix
// user, so a folder another user owns exists only as the test says.
inline std::wstring UserOwnsAllButProgramFiles(const std::wstring& path) {
  return _wcsicmp(path.c_str(), Utils::GetProgramFilesPath(L"").c_str()) == 0
             ? L"S-1-5-32-544"
             : L"S-1-5-21-1004336348-1177238915-682003330-1001";
}

// Wine keeps a folder's DACL as its Unix mode: mode 777 reads back with Everyone allowed
// to change the folder, as "Authenticated Users: Modify" under a drive root gives on
// Windows. False without Wine, or when the mode did not show in time.
inline bool LetEveryoneChange(const std::wstring& dir) {
  const std::wstring unix_dir = test_unix_link::UnixPath(dir);
  if (unix_dir.empty()) return false;
  test_unix_link::RunUnix(L"/bin/chmod 777 \"" + unix_dir + L"\"");
  for (int wait = 0; wait < 300; ++wait) {
    if (!Utils::IsFolderGuardedForAdministrators(dir, Utils::FolderGuard::kAncestor)) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace testing_acl
