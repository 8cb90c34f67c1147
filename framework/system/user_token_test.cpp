// Under Wine every process is an elevated administrator and there is no desktop user's
// token; the restricted token is the road of an elevated process whose desktop user is an
// administrator (UAC off, the built-in Administrator) or not there.
#include "framework/system/user_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

std::wstring Helper() { return Utils::GetModuleDirectory() + L"fixture_process_helper.exe"; }

TEST(UserToken, GroupsAStandardUsersTokenHoldsForDenyOnly) {
  const struct {
    const wchar_t* sid;
    bool filtered;
  } cases[] = {
      {L"S-1-5-32-544", true},                            // Administrators
      {L"S-1-5-32-547", true},                            // Power Users
      {L"S-1-5-32-551", true},                            // Backup Operators
      {L"S-1-5-32-556", true},                            // Network Configuration Operators
      {L"S-1-5-32-569", true},                            // Cryptographic Operators
      {L"S-1-5-21-1004336348-1177238915-682003330-512", true},  // Domain Admins
      {L"S-1-5-21-1004336348-1177238915-682003330-519", true},  // Enterprise Admins
      {L"S-1-5-21-1004336348-1177238915-682003330-498", true},  // Enterprise Read-only DCs
      {L"S-1-5-32-545", false},                           // Users
      {L"S-1-5-32-555", false},                           // Remote Desktop Users
      {L"S-1-5-21-1004336348-1177238915-682003330-513", false},  // Domain Users
      {L"S-1-5-21-1004336348-1177238915-682003330-1001", false},  // a user
      {L"S-1-5-21-1-512", false},                         // not an account domain
      {L"S-1-1-0", false},                                // Everyone
      {L"S-1-5-11", false},                               // Authenticated Users
      {L"S-1-5-32-544x", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.filtered, Utils::IsGroupFilteredForStandardUsers(c.sid)) << Utils::WideToUtf8(c.sid);
  }
}

std::vector<BYTE> Information(HANDLE token, TOKEN_INFORMATION_CLASS which) {
  DWORD size = 0;
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!size || !GetTokenInformation(token, which, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

// What the system filters for a standard user is deny-only in the restricted token, and
// of the privileges only change-notify is left.
TEST(UserToken, TheRestrictedTokenIsAStandardUsers) {
  const CScopedKernelHandle restricted = Utils::MakeRestrictedUserToken();
  ASSERT_TRUE(restricted.valid());
  EXPECT_FALSE(Utils::TokenHasEnabledAdministrators(restricted.get()));
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own));
  const CScopedKernelHandle own_token(own);
  EXPECT_TRUE(Utils::TokenHasEnabledAdministrators(own_token.get()));

  const std::vector<BYTE> groups = Information(restricted.get(), TokenGroups);
  ASSERT_FALSE(groups.empty());
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    const std::wstring sid = Utils::SidToString(list->Groups[i].Sid);
    if (Utils::IsGroupFilteredForStandardUsers(sid)) {
      EXPECT_TRUE(list->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) << Utils::WideToUtf8(sid);
    }
  }
  const std::vector<BYTE> privileges = Information(restricted.get(), TokenPrivileges);
  ASSERT_FALSE(privileges.empty());
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(privileges.data());
  LUID change_notify = {};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeChangeNotifyPrivilege", &change_notify));
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    EXPECT_TRUE(held->Privileges[i].Luid.LowPart == change_notify.LowPart &&
                held->Privileges[i].Luid.HighPart == change_notify.HighPart)
        << "privilege " << held->Privileges[i].Luid.LowPart;
  }
}

CScopedKernelHandle NoToken() { return CScopedKernelHandle(); }
CScopedKernelHandle AdministratorsToken() {
  HANDLE own = nullptr;
  HANDLE primary = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own)) return CScopedKernelHandle();
  const CScopedKernelHandle own_token(own);
  DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primary);
  return CScopedKernelHandle(primary);
}
int g_restricted_asked = 0;
CScopedKernelHandle CountedRestricted() {
  ++g_restricted_asked;
  return Utils::MakeRestrictedUserToken();
}
CScopedKernelHandle CountedNone() {
  ++g_restricted_asked;
  return CScopedKernelHandle();
}

// The desktop user's own token when it is a standard user's, else the restricted one;
// an administrator's token is never used, and without a token of the user's rights
// nothing starts. The program started runs without the administrators' rights. Wine
// gives no desktop user's token, and starts nothing with another process's token: with
// the real sources the restricted one starts it.
TEST(UserToken, StartsWithTheUsersRightsOrNotAtAll) {
  const struct {
    const char* name;
    Utils::UserTokenMaker desktop_user;  // null: the real sources
    Utils::UserTokenMaker restricted;
    bool started;
    int restricted_asked;
  } cases[] = {
      {"the real sources", nullptr, nullptr, true, 0},
      {"the desktop user an administrator", &AdministratorsToken, &CountedRestricted, true, 1},
      {"no desktop user", &NoToken, &CountedRestricted, true, 1},
      {"no token of the user's rights", &NoToken, &CountedNone, false, 1},
      {"only administrators' tokens", &AdministratorsToken, &CountedNone, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_restricted_asked = 0;
    Utils::SetUserTokenMakersForTesting(c.desktop_user, c.restricted);
    CScopedKernelHandle process;
    EXPECT_EQ(c.started, Utils::StartWithUserRights(Helper(), L"wait x", true, &process));
    Utils::SetUserTokenMakersForTesting(nullptr, nullptr);
    EXPECT_EQ(c.restricted_asked, g_restricted_asked);
    EXPECT_EQ(c.started, process.valid());
    if (!process.valid()) continue;
    HANDLE raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(process.get(), TOKEN_QUERY, &raw));
    const CScopedKernelHandle child_token(raw);
    EXPECT_FALSE(Utils::TokenHasEnabledAdministrators(child_token.get()));
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10000);
  }

  CScopedKernelHandle missing;
  EXPECT_FALSE(Utils::StartWithUserRights(Helper() + L".missing", L"", true, &missing));
  EXPECT_FALSE(missing.valid());
}

std::wstring SystemOwner(HANDLE) { return L"S-1-5-18"; }

TEST(UserToken, OwnerOfAHeldFolder) {
  const std::wstring user = Utils::GetTokenUserSid();
  ASSERT_EQ(0u, user.find(L"S-1-5-"));
  CTestScratchDir scratch;
  // Held as a folder walk holds one: to list and pass through, not to read its security.
  CScopedKernelHandle folder(CreateFileW(scratch.path().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(folder.valid());
  // Wine makes the token's user the owner of every file.
  EXPECT_EQ(user, Utils::GetHandleOwnerSid(folder.get()));
  Utils::SetHandleOwnerReaderForTesting(&SystemOwner);
  EXPECT_EQ(L"S-1-5-18", Utils::GetHandleOwnerSid(folder.get()));
  Utils::SetHandleOwnerReaderForTesting(nullptr);
  EXPECT_EQ(L"", Utils::GetHandleOwnerSid(nullptr));
}

}  // namespace
