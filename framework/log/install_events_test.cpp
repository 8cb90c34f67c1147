/*
 * Checks the install event names and how stages and errors reach the monitoring client. The name
 * tests cover every table entry and the values just past each end. The event tests install a
 * recording client as the process-wide instance for the test's duration, drive a test app through
 * stages and an error, and compare the JSON strings received, in order.
 */
#include "framework/log/install_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/orvel_app.h"
#include "framework/app/product_info.h"
#include "framework/monitor/monitor_client.h"

namespace {

TEST(InstallEvents, ErrorNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {-10000, "KillProecessTimeout"},   {-9999, "FetchVersionFailed"},
      {-9998, "DownloadPackageFailed"},  {-9997, "CheckPackageMd5Failed"},
      {-9996, "UnzipPackageFailed"},     {-9995, "BackupOldAppDirFailed"},
      {-9994, "ReleaseUninstallerFailed"}, {-9993, "ReleaseLauncherFailed"},
      {-9992, "UpdateLauncherIniFailed"}, {-9991, "CreateShortcutFailed"},
      {-9990, "UpdateRegistryFailed"},   {-9989, "Unknown error"},
      {-10001, "Unknown error"},         {-1, "Unknown error"},
      {0, "Unknown error"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, GetErrorName(c.code)) << c.code;
}

TEST(InstallEvents, StageNames) {
  const char* const names[] = {
      "launch_downloader", "click_install",     "kill_process",   "fetch_version",
      "download_package",  "check_package_md5", "unzip_package",  "backup_old_dir",
      "release_uninstaller", "release_launcher", "update_ini",    "create_shortcut",
      "update_registry",   "install_success",   "install_canceled",
  };
  for (int stage = 0; stage < 15; ++stage) EXPECT_EQ(names[stage], GetStageName(stage)) << stage;
  EXPECT_EQ("unknown_stage", GetStageName(15));
  EXPECT_EQ("unknown_stage", GetStageName(-1));
}

// Stands in for the SDK behind the front-end and keeps what was sent.
class CRecordingMonitor : public MonitorClient {
 public:
  // Registering in the constructor and clearing in the destructor confines the substitute to this
  // object's lifetime, so a test must create it before anything that sends.
  CRecordingMonitor() { SetInstanceForTesting(this); }
  ~CRecordingMonitor() override { SetInstanceForTesting(nullptr); }
  bool SendJson(const std::string& json) override {
    sent.push_back(json);
    return true;
  }
  std::vector<std::string> sent;
};

class CTestApp : public COrvelApp {
 public:
  int Run(const std::wstring&) override { return 0; }
};

TEST(InstallEvents, StagesAndErrorsBecomeEvents) {
  CRecordingMonitor monitor;
  CTestApp app;
  // The backup stage is set before unzipping, following the non-monotonic stage order, and each
  // call still produces its own event.
  app.SetInstallStage(kStageBackupOldDir);
  app.SetInstallStage(kStageUnzipPackage);
  app.ReportError(kErrorUnzipPackage);
  app.SetInstallStage(kStageInstallCanceled);
  EXPECT_EQ(kStageInstallCanceled, app.GetInstallStage());
  const std::vector<std::string> expected = {
      "{\n\t\"install_stage\":\t\"backup_old_dir\"\n}",
      "{\n\t\"install_stage\":\t\"unzip_package\"\n}",
      "{\n\t\"error\":\t\"UnzipPackageFailed\"\n}",
      "{\n\t\"install_stage\":\t\"install_canceled\"\n}",
  };
  EXPECT_EQ(expected, monitor.sent);
}

TEST(InstallEvents, MembersInNameOrder) {
  CRecordingMonitor monitor;
  // The members are given with package_version first but expected with error first, so Send orders
  // them by name; the value's UTF-8 bytes pass through unescaped.
  EXPECT_TRUE(MonitorClient::Instance().Send({{"package_version", "1.2.3"}, {"error", "\xe6\x97\xa5"}}));
  ASSERT_EQ(1u, monitor.sent.size());
  EXPECT_EQ("{\n\t\"error\":\t\"\xe6\x97\xa5\",\n\t\"package_version\":\t\"1.2.3\"\n}", monitor.sent[0]);
}

// Uninitialised (always so in the uninstaller and the launcher) sends are dropped;
// the stage is stored all the same.
TEST(InstallEvents, UninitialisedFrontEndDropsEvents) {
  MonitorClient& client = MonitorClient::Instance();
  // Init with no front-end fails and leaves the client uninitialised, so Send reports false while
  // the app still records the stage.
  EXPECT_FALSE(client.Init(nullptr));
  EXPECT_FALSE(client.Send({{"install_stage", "fetch_version"}}));
  CTestApp app;
  app.SetInstallStage(kStageFetchVersion);
  EXPECT_EQ(kStageFetchVersion, app.GetInstallStage());
  // After Shutdown even a raw SendJson is refused.
  client.Shutdown();
  EXPECT_FALSE(client.SendJson("{}"));
}

}  // namespace
