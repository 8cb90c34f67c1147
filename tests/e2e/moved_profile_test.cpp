// A user whose profile an administrator moved to another disk, leaving a link at its old
// name as the tools that move profiles do. The story moves the prefix's own profile, so it
// runs on a prefix of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"

namespace {

const DWORD kRunTimeoutMs = 60000;

// The profile folder moved into moved_to's folder, and a Linux link to it put at its old
// name right after, in one shell; put back when the object goes. The shell's output lies
// outside the profile, which is gone for a moment.
class CMovedProfile {
 public:
  CMovedProfile(const std::wstring& profile, const std::wstring& moved_to, const std::wstring& output)
      : profile_(e2e::LinuxPath(profile)),
        moved_(e2e::LinuxPath(Utils::GetDirectoryPart(moved_to)) + "/" +
               Utils::WideToUtf8(Utils::GetFileNamePart(moved_to, true))),
        output_(output) {
    if (profile_.empty() || moved_.size() < 2) return;
    moved_ok_ = e2e::RunLinuxShell("mv '" + profile_ + "' '" + moved_ + "' && ln -s '" + moved_ + "' '" +
                                       profile_ + "' && echo moved",
                                   output_, kRunTimeoutMs)
                    .find("moved") != std::string::npos;
  }
  ~CMovedProfile() {
    if (moved_ok_) {
      e2e::RunLinuxShell("rm '" + profile_ + "' && mv '" + moved_ + "' '" + profile_ + "'", output_, kRunTimeoutMs);
    }
  }
  bool ok() const { return moved_ok_; }

 private:
  std::string profile_;
  std::string moved_;
  std::wstring output_;
  bool moved_ok_ = false;
};

// The per-user installation in local app data, removed by the uninstaller run with
// administrator rights: it and the user data walked from the profile folder go, although
// the profile's path leads through a link.
TEST(MovedProfileStory, TheUsersInstallationIsRemovedWithAdministratorRights) {
  const std::wstring uninstaller = TestPathFromEnv(L"ORVEL_UNINSTALLER");
  const std::wstring launcher = TestPathFromEnv(L"ORVEL_LAUNCHER");
  const std::wstring app = TestPathFromEnv(L"ORVEL_STAND_IN_APP");
  ASSERT_FALSE(uninstaller.empty() || launcher.empty() || app.empty());
  const std::wstring profile = Utils::GetUserProfileRoot();
  ASSERT_FALSE(profile.empty());
  const std::wstring disk = L"C:\\orvel-second-disk\\";
  ASSERT_TRUE(Utils::EnsureDirectory(disk + L"Users", false));
  ASSERT_TRUE(e2e::MapDriveLetter(L'D', disk));
  const std::wstring moved_to = L"D:\\Users\\" + Utils::GetFileNamePart(profile, true);
  const std::wstring install_dir = Utils::GetLocalAppDataPath(L"Mivo Moved\\Application\\");
  const std::wstring roaming_data = Utils::GetAppDataPath(L"Mivo\\User Data\\");
  {
    CInstallationLayout layout(install_dir);
    ASSERT_TRUE(layout.PutUninstaller(uninstaller));
    ASSERT_TRUE(layout.PutLauncher(launcher));
    ASSERT_TRUE(layout.AddVersionDir(L"app", app));
    ASSERT_TRUE(layout.WriteLauncherIni(L"app"));
    ASSERT_TRUE(layout.WriteRegistryRecords(1));
    ASSERT_TRUE(e2e::WriteTextFile(roaming_data + L"sdk_storage\\settings", "{}"));

    CMovedProfile moved(profile, moved_to, disk + L"shell.txt");
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(e2e::PathExists(moved_to + L"\\AppData\\Local\\Mivo Moved\\Application\\uninstall.exe"));
    ASSERT_TRUE(e2e::PathExists(install_dir + L"uninstall.exe"));

    int64_t log_offset = e2e::FileSize(e2e::UninstallerLogPath());
    if (log_offset < 0) log_offset = 0;
    e2e::CProgram first;
    ASSERT_TRUE(first.Start(install_dir + L"uninstall.exe", L"--quiet --disallow_encode_log", disk,
                            e2e::Rights::kElevated));
    int code = -1;
    ASSERT_TRUE(first.Wait(kRunTimeoutMs, &code));
    EXPECT_EQ(0, code);
    ASSERT_TRUE(e2e::WaitForUninstallerCopy(first.pid(), log_offset, kRunTimeoutMs));
    const std::string whole = e2e::ReadTextFile(e2e::UninstallerLogPath());
    const std::string log = whole.size() > static_cast<size_t>(log_offset) ? whole.substr(log_offset) : "";

    EXPECT_NE(std::string::npos, log.find("elevated, per-user install directory")) << log;
    EXPECT_EQ(std::string::npos, log.find("not held")) << log;
    EXPECT_FALSE(e2e::PathExists(install_dir)) << log;
    EXPECT_FALSE(e2e::RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Mivo")) << log;
    EXPECT_FALSE(e2e::PathExists(roaming_data)) << log;
  }
  e2e::UnmapDriveLetter(L'D');
  Utils::DeleteDirectory(disk, false);
}

}  // namespace
