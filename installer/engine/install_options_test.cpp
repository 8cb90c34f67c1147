#include "installer/engine/install_options.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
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

}  // namespace
