#include "installer/engine/install_options.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include "framework/system/folder_security.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"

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

}  // namespace
