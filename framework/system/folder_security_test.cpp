#include "framework/system/folder_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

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

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

// Read through a handle, as a caller that checks a folder it has opened would.
Security ReadSecurity(const std::wstring& path) {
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

// Wine keeps no descriptor on disk: it turns the DACL into Unix mode bits and builds a
// DACL from them on read (the owner, SYSTEM, Everyone). What both Windows and Wine show is
// who may get in, which is what matters: only Administrators (or, under Wine, the owner
// standing for them) and SYSTEM. A folder made with the parent's ACL lets Everyone read.
TEST(FolderSecurityTest, AdminOnlyDirectoryLetsNobodyElseIn) {
  CTestScratchDir scratch;
  const std::wstring dir = scratch.Join(L"locked");
  ASSERT_TRUE(Utils::CreateAdminOnlyDirectory(dir));

  const Security security = ReadSecurity(dir);
  ASSERT_TRUE(security.read);
  EXPECT_TRUE(security.only_allow_entries);
  bool system_full = false;
  for (const Ace& ace : security.allowed) {
    EXPECT_TRUE(ace.sid == kAdmins || ace.sid == kSystem || ace.sid == security.owner)
        << "entry for " << Utils::WideToUtf8(ace.sid);
    if (ace.sid == kSystem) system_full = (ace.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  EXPECT_TRUE(system_full);
}

TEST(FolderSecurityTest, AdminOnlyDirectoryRefusesANameThatExists) {
  CTestScratchDir scratch;
  const std::wstring dir = scratch.Join(L"taken");
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  EXPECT_FALSE(Utils::CreateAdminOnlyDirectory(dir));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

  const std::wstring file = scratch.Join(L"file");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_FALSE(Utils::CreateAdminOnlyDirectory(file));
}

}  // namespace
