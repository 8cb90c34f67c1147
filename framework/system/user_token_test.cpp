// Under Wine every process is an elevated administrator; the restricted token is the road
// of a process without a usable filtered token (UAC off, the built-in Administrator).
#include "framework/system/user_token.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

std::wstring Helper() { return Utils::GetModuleDirectory() + L"fixture_process_helper.exe"; }

TEST(UserToken, TheRestrictedTokenHoldsNoAdministratorsRights) {
  const CScopedKernelHandle restricted = Utils::MakeRestrictedUserToken();
  ASSERT_TRUE(restricted.valid());
  EXPECT_FALSE(Utils::TokenHasEnabledAdministrators(restricted.get()));
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own));
  const CScopedKernelHandle own_token(own);
  EXPECT_TRUE(Utils::TokenHasEnabledAdministrators(own_token.get()));
}

// Windows hands an elevated caller without the TCB privilege the linked token at
// identification level only, and then there is none here. Wine hands it over, marked
// limited, but with the Administrators group still enabled: the start below must not
// take it. The program started runs as the same user, without the administrators' rights.
TEST(UserToken, StartedProgramRunsWithoutAdministratorsRights) {
  CScopedKernelHandle process;
  ASSERT_TRUE(Utils::StartWithUserRights(Helper(), L"wait x", true, &process));
  HANDLE raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(process.get(), TOKEN_QUERY, &raw));
  const CScopedKernelHandle child_token(raw);
  EXPECT_FALSE(Utils::TokenHasEnabledAdministrators(child_token.get()));
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 10000);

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
