#include "installer/engine/install_options.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"
#include "installer/engine/install_dir_access.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"

namespace {

class InstallOptionsTest : public ::testing::Test {
 protected:
  InstallOptionsTest() : local_app_data_(L"LOCALAPPDATA", scratch_.Join(L"Local")) {
    ProductInfo& info = app_.MutableProductInfo();
    info.install_dir_name = L"Mivo";
    info.data_dir = L"Mivo\\User Data";
    info.exe_file_name = L"Other.exe";
    info.version_dir_name = L"app";
    info.product_key = L"MivoOptionsTest";
    app_.SetInstallMode(1);
  }
  void SetUp() override { ASSERT_TRUE(registry_.ok()); }

  CTestScratchDir scratch_;
  CScopedEnvVar local_app_data_;
  CScopedRegistryOverride registry_;
  CTestOrvelApp app_;
};

TEST_F(InstallOptionsTest, EmptyTargetGivesTheModesDefaultDirectory) {
  InstallPaths paths;
  InstallOptions().ResolvePaths(&paths);
  const std::wstring local = scratch_.Join(L"Local");
  EXPECT_EQ(local + L"\\Mivo\\Application", paths.installDir);
  EXPECT_TRUE(PathIsDirectoryW(paths.installDir.c_str()));
  EXPECT_EQ(local + L"\\Mivo\\User Data", paths.dataDir);
}

TEST_F(InstallOptionsTest, MissingTargetIsCreatedAndEveryPathDerivesFromIt) {
  InstallOptions options;
  options.targetDir = scratch_.Join(L"deep\\Mivo");
  InstallPaths paths;
  options.ResolvePaths(&paths);
  const std::wstring& dir = options.targetDir;
  EXPECT_TRUE(PathIsDirectoryW(dir.c_str()));
  EXPECT_EQ(dir, paths.installDir);
  EXPECT_EQ(L"app", paths.versionDirName);
  EXPECT_EQ(dir + L"\\app", paths.appDir);
  EXPECT_EQ(dir + L"\\Mivo.ini", paths.launcherIniPath);
  EXPECT_EQ(L"Other.exe", paths.exeFileName);
  EXPECT_EQ(dir + L"\\Other.exe", paths.launcherPath);
  EXPECT_EQ(dir + L"\\icon.ico", paths.iconPath);
  EXPECT_EQ(dir + L"\\uninstall.exe", paths.uninstallerPath);
  EXPECT_EQ(dir + L"\\app\\Other.exe", paths.appExePath);
}

// Machine-wide, outside Program Files: every level the installation makes is one that only
// administrators can change; a drive root's ACL would let any user plant files there.
TEST_F(InstallOptionsTest, MachineWideTargetOutsideProgramFilesIsMadeForAdministrators) {
  app_.SetInstallMode(2);
  InstallOptions options;
  options.targetDir = scratch_.Join(L"Apps\\Mivo");
  InstallPaths paths;
  ASSERT_TRUE(options.ResolvePaths(&paths));
  for (const wchar_t* level : {L"Apps", L"Apps\\Mivo"}) {
    SCOPED_TRACE(Utils::WideToUtf8(level));
    testing_acl::ExpectOnlyAdministratorsMayChange(scratch_.Join(level));
  }
}

// Wine owns every file by the Unix user, so another user's folder is shown by the owner
// reader of the test.
TEST_F(InstallOptionsTest, ExistingTargetOwnedByAUserIsRefusedOnlyMachineWide) {
  InstallOptions options;
  options.targetDir = scratch_.Join(L"Planted\\Mivo");
  ASSERT_TRUE(Utils::EnsureDirectory(options.targetDir, false));
  const struct {
    const char* name;
    int mode;
    bool usable;
  } cases[] = {
      {"per user", 1, true},
      {"machine-wide", 2, false},
  };
  Utils::SetOwnerReaderForTesting(&testing_acl::UserOwnsAllButProgramFiles);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.SetInstallMode(c.mode);
    InstallPaths paths;
    EXPECT_EQ(c.usable, options.ResolvePaths(&paths));
  }
  Utils::SetOwnerReaderForTesting(nullptr);
  // The same folder, the owner read for real: Wine cannot tell it from the suite's own.
  InstallPaths paths;
  EXPECT_TRUE(options.ResolvePaths(&paths));
}

// A folder above a machine-wide target that others may change (rename it, or what is
// inside), or a link to such a folder, refuses the target before any level is made
// there; per user it does not matter.
TEST_F(InstallOptionsTest, MachineWideTargetUnderAFolderOthersMayChangeIsRefused) {
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "needs Wine's Unix modes";
  const std::wstring open_folder = scratch_.Join(L"Shared");
  ASSERT_TRUE(Utils::EnsureDirectory(open_folder, false));
  ASSERT_TRUE(testing_acl::LetEveryoneChange(open_folder));
  const bool linked = test_unix_link::Make(scratch_.Join(L"ToShared"), open_folder);
  for (const wchar_t* below : {L"Shared\\Mivo", L"Shared\\Apps\\Mivo", L"ToShared\\Linked\\Mivo"}) {
    SCOPED_TRACE(Utils::WideToUtf8(below));
    if (!linked && std::wstring(below).rfind(L"ToShared", 0) == 0) continue;
    InstallOptions options;
    options.targetDir = scratch_.Join(below);
    const std::wstring parent = scratch_.Join(std::wstring(below).substr(0, std::wstring(below).rfind(L'\\')));
    app_.SetInstallMode(2);
    InstallPaths paths;
    EXPECT_FALSE(options.ResolvePaths(&paths));
    EXPECT_FALSE(IsInstallDirOwnerAccepted(options.targetDir, 2));
    EXPECT_EQ(parent == open_folder, PathFileExistsW(parent.c_str()) != FALSE);
    EXPECT_FALSE(PathFileExistsW(options.targetDir.c_str()));
    app_.SetInstallMode(1);
    EXPECT_TRUE(options.ResolvePaths(&paths));
  }
  if (linked) test_unix_link::Remove(scratch_.Join(L"ToShared"));
}

// A machine-wide target is the folder it names. Spelled other than in its normal form it
// is refused before anything is made (HKLM would record it, and the update task would be
// judged by a text that reads as inside Program Files); inside Program Files is told by
// the folders' identity on the way from the drive root, not by how the path reads.
TEST_F(InstallOptionsTest, MachineWideTargetIsJudgedAsTheFolderItNames) {
  std::wstring program_files = Utils::GetProgramFilesPath(L"");
  if (!program_files.empty() && program_files.back() == L'\\') program_files.pop_back();
  const std::wstring drive = program_files.substr(0, 3);
  // Unique: these folders are shared with whatever else runs in the prefix.
  const std::wstring name = L"MivoPaths" + std::to_wstring(GetCurrentProcessId());
  const std::wstring linked_program_files = scratch_.Join(L"linked");
  const bool linked = test_unix_link::Make(linked_program_files, program_files);
  const struct {
    const char* name;
    std::wstring target;
    bool refused;  // ResolvePaths refuses it, and nothing is made (else not asked)
    bool inside;
  } cases[] = {
      {"out of Program Files to the public profile", program_files + L"\\..\\users\\Public\\" + name, true, false},
      {"out of Program Files to ProgramData", program_files + L"\\..\\ProgramData\\" + name, true, false},
      {"a dot level", program_files + L"\\.\\" + name, true, false},
      {"a trailing dot", program_files + L"\\" + name + L".", true, false},
      {"relative", L"Program Files\\" + name, true, false},
      {"forward slashes", drive + L"Program Files/" + name, true, false},
      {"in Program Files", program_files + L"\\" + name, false, true},
      {"in Program Files, other case", Utils::ToLower(program_files) + L"\\" + name + L"\\", false, true},
      {"deeper in Program Files", program_files + L"\\Vendor\\" + name, false, true},
      {"Program Files itself", program_files, false, false},
      {"a folder named so elsewhere", scratch_.Join(L"Program Files\\" + name), false, false},
      {"below a link to Program Files", Utils::JoinPath(linked_program_files, name), false, false},
  };
  app_.SetInstallMode(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!linked && c.target.compare(0, linked_program_files.size(), linked_program_files) == 0) continue;
    EXPECT_EQ(c.inside, IsInsideProgramFiles(c.target));
    if (!c.refused) continue;
    const std::wstring named = Utils::GetFullPath(c.target);
    ASSERT_FALSE(PathFileExistsW(named.c_str()));
    InstallOptions options;
    options.targetDir = c.target;
    InstallPaths paths;
    EXPECT_FALSE(options.ResolvePaths(&paths));
    EXPECT_FALSE(PathFileExistsW(named.c_str()));
  }
  if (linked) test_unix_link::Remove(linked_program_files);
}

// An installation an earlier version left with a DACL that lets others change it gets the
// machine-wide one when it is installed again.
TEST_F(InstallOptionsTest, ExistingMachineWideTargetGetsTheMachineWideDacl) {
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "needs Wine's Unix modes";
  InstallOptions options;
  options.targetDir = scratch_.Join(L"Mivo");
  ASSERT_TRUE(Utils::EnsureDirectory(options.targetDir, false));
  ASSERT_TRUE(testing_acl::LetEveryoneChange(options.targetDir));
  app_.SetInstallMode(2);
  InstallPaths paths;
  ASSERT_TRUE(options.ResolvePaths(&paths));
  testing_acl::ExpectOnlyAdministratorsMayChange(options.targetDir);
  EXPECT_TRUE(Utils::IsFolderGuardedForAdministrators(options.targetDir, Utils::FolderGuard::kAdminOnly));
}

}  // namespace
