#include "framework/system/folder_security.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/system/scoped_handle.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

using testing_acl::ExpectOnlyAdministratorsMayChange;
using testing_acl::kAdmins;
using testing_acl::kSystem;

TEST(FolderSecurityTest, NewDirectoriesLetOnlyAdministratorsChangeThem) {
  const struct {
    const char* name;
    bool (*create)(const std::wstring&);
    bool others_may_read;
  } cases[] = {
      {"admin only", &Utils::CreateAdminOnlyDirectory, false},
      {"machine-wide", &Utils::CreateMachineWideDirectory, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestScratchDir scratch;
    const std::wstring dir = scratch.Join(L"made");
    ASSERT_TRUE(c.create(dir));
    ExpectOnlyAdministratorsMayChange(dir);
    if (!c.others_may_read) {
      const testing_acl::Security security = testing_acl::ReadSecurity(dir);
      for (const testing_acl::Ace& ace : security.allowed) {
        EXPECT_TRUE(testing_acl::IsAdministrator(security, ace)) << "entry for " << Utils::WideToUtf8(ace.sid);
      }
    }
    // Neither takes over a folder that is there already.
    EXPECT_FALSE(c.create(dir));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  }
}

// The fake owners: Program Files as Windows gives it, owned by TrustedInstaller.
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
std::wstring g_folder_owner;
std::wstring FakeOwner(const std::wstring& path) {
  const std::wstring program_files = Utils::GetProgramFilesPath(L"");
  return _wcsicmp(path.c_str(), program_files.c_str()) == 0 ? kTrustedInstaller : g_folder_owner;
}

TEST(FolderSecurityTest, OnlyAFolderTheAdministratorsOwnIsTrusted) {
  const struct {
    const char* name;
    std::wstring owner;
    bool trusted;
  } cases[] = {
      {"Administrators", kAdmins, true},
      {"SYSTEM", kSystem, true},
      {"the owner of Program Files", kTrustedInstaller, true},
      {"a local user", L"S-1-5-21-1004336348-1177238915-682003330-1001", false},
      {"Authenticated Users", L"S-1-5-11", false},
      {"Users", L"S-1-5-32-545", false},
      {"owner unreadable", L"", false},
  };
  Utils::SetOwnerReaderForTesting(&FakeOwner);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_folder_owner = c.owner;
    EXPECT_EQ(c.trusted, Utils::IsOwnedByAdministrators(L"C:\\Mivo"));
  }
  Utils::SetOwnerReaderForTesting(nullptr);
}

// Wine owns every file by the Unix user, Program Files too: the real reader must not
// refuse the folders this suite makes there (the machine-wide stories rely on it).
TEST(FolderSecurityTest, RealOwnerReadingAcceptsAFolderThisProcessMade) {
  CTestScratchDir scratch;
  const std::wstring dir = scratch.Join(L"Mivo");
  ASSERT_TRUE(Utils::CreateMachineWideDirectory(dir));
  EXPECT_TRUE(Utils::IsOwnedByAdministrators(dir));
  EXPECT_FALSE(Utils::IsOwnedByAdministrators(scratch.Join(L"missing")));
}

// The DACLs Windows gives, judged without Wine's mode bits in between. S-1-5-11 is
// Authenticated Users; 0x1301bf is "Modify"; LC on a folder is "create folders".
TEST(FolderSecurityTest, DaclJudgementOfWhoMayChangeAFolder) {
  const struct {
    const char* name;
    const wchar_t* sddl;
    bool admin_only;
    bool ancestor;
  } cases[] = {
      {"administrators only", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true, true},
      {"machine-wide", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true, true},
      {"drive root", L"D:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)(A;OICI;0x1200a9;;;BU)",
       false, true},
      {"earlier install under a drive root", L"D:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)", false, false},
      {"users may delete what is inside", L"D:P(A;;FA;;;BA)(A;;0x40;;;BU)", false, false},
      {"everyone may change the DACL", L"D:P(A;;FA;;;BA)(A;;WD;;;WD)", false, false},
      {"everyone may take it over", L"D:P(A;;FA;;;BA)(A;;WO;;;WD)", false, false},
      {"everyone may do all", L"D:P(A;;FA;;;BA)(A;;GA;;;WD)", false, false},
      {"a deny entry does not count", L"D:P(D;;FA;;;WD)(A;;FA;;;BA)", true, true},
      {"no DACL at all", L"O:BA", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    const ACL* judged = present ? dacl : nullptr;
    EXPECT_EQ(c.admin_only, Utils::DaclGuardsForAdministrators(judged, Utils::FolderGuard::kAdminOnly));
    EXPECT_EQ(c.ancestor, Utils::DaclGuardsForAdministrators(judged, Utils::FolderGuard::kAncestor));
    LocalFree(descriptor);
  }
}

// Made and opened in one call: the handle is the new folder, whose owner and DACL read
// back through it let only administrators change it; a name that exists is never taken.
TEST(FolderSecurityTest, HeldAdminOnlyFolderReadsBackThroughItsHandle) {
  CTestScratchDir scratch;
  const std::wstring dir = scratch.Join(L"held");
  CScopedKernelHandle held;
  ASSERT_TRUE(Utils::CreateAdminOnlyDirectory(dir, FILE_LIST_DIRECTORY, &held));
  EXPECT_TRUE(Utils::IsGuardedForAdministrators(held.get(), dir, Utils::FolderGuard::kAdminOnly));
  ExpectOnlyAdministratorsMayChange(dir);
  CScopedKernelHandle again;
  EXPECT_FALSE(Utils::CreateAdminOnlyDirectory(dir, FILE_LIST_DIRECTORY, &again));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_FALSE(again.valid());
  // The owner as the test says: another user's folder is never guarded, whatever its DACL.
  Utils::SetOwnerReaderForTesting(&testing_acl::UserOwnsAllButProgramFiles);
  EXPECT_FALSE(Utils::IsGuardedForAdministrators(held.get(), dir, Utils::FolderGuard::kAdminOnly));
  Utils::SetOwnerReaderForTesting(nullptr);
}

// A folder left with a DACL that lets others change it gets the machine-wide one.
TEST(FolderSecurityTest, MachineWideDaclReplacesWhatAFolderHad) {
  CTestScratchDir scratch;
  const std::wstring dir = scratch.Join(L"Mivo");
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir + L"\\app").c_str(), nullptr));
  if (testing_acl::LetEveryoneChange(dir)) {
    EXPECT_FALSE(Utils::IsFolderGuardedForAdministrators(dir, Utils::FolderGuard::kAdminOnly));
  }
  ASSERT_TRUE(Utils::ApplyMachineWideDacl(dir));
  ExpectOnlyAdministratorsMayChange(dir);
  EXPECT_TRUE(Utils::IsFolderGuardedForAdministrators(dir, Utils::FolderGuard::kAdminOnly));
  EXPECT_FALSE(Utils::IsFolderGuardedForAdministrators(scratch.Join(L"missing"), Utils::FolderGuard::kAncestor));
}

}  // namespace
