#include "framework/system/system_checks.h"

#include <gtest/gtest.h>

#include "framework/system/trust_utils.h"

namespace {

bool TrustEverything(const std::wstring&) { return true; }

// The version query loads ntdll once per process and keeps the answer, so this is the
// only test here that may ask for it. Wine's ntdll is unsigned: trust is decided by the
// test.
TEST(SystemChecksTest, VersionFromNtdllWithTheFlagBitsCleared) {
  Utils::SetSystemFileTrustForTesting(&TrustEverything);
  DWORD major = 0, minor = 0, build = 0xFFFFFFFF;
  ASSERT_TRUE(Utils::GetNtVersionNumbers(&major, &minor, &build));
  Utils::SetSystemFileTrustForTesting(nullptr);
  EXPECT_EQ(10u, major) << "the test prefix is set to Windows 10";
  EXPECT_LE(build, 0xFFFFu);
  EXPECT_GT(build, 0u);
  // Kept: a second answer comes without asking about trust again.
  EXPECT_TRUE(Utils::IsVistaOrLater());
  EXPECT_TRUE(Utils::IsVistaOrLater());
}

TEST(SystemChecksTest, SixtyFourBitAnswerIsStable) {
  EXPECT_TRUE(Utils::Is64BitWindows());
  EXPECT_TRUE(Utils::Is64BitWindows());
}

TEST(SystemChecksTest, AdminMembershipOfTheTestUser) {
  // Wine's user is an enabled member of BUILTIN\Administrators.
  EXPECT_TRUE(Utils::IsRunningAsAdmin());
  EXPECT_TRUE(Utils::IsAdminUser());
}

}  // namespace
