// The global environment's builder: the report interval's floor, the setters it refuses,
// the addresses built from the host, and the process-wide work dir a build sets.
#include "monitor_sdk/api/veltrin_global_env.h"

#include <gtest/gtest.h>

#include <functional>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

TEST(VeltrinGlobalEnvTest, ReportIntervalHasAFloorOfTenSeconds) {
  TestLogCapture log;
  const struct {
    int32_t given;
    int32_t stored;
    bool logged;
  } cases[] = {{9999, 10000, true}, {10000, 10000, false}, {-5, 10000, true}, {60000, 60000, false}};
  for (const auto& c : cases) {
    // The capture is cleared for each case, so the log check sees only this case's line.
    TestLogCapture::Clear();
    VeltrinGlobalEnvBuilder builder(7777);
    builder.SetReportInterval(c.given);
    EXPECT_EQ(c.stored, builder.config().report_interval_ms) << c.given;
    // The expected line is built from the given value, so for -5 it reads "User set -5 ms, ...".
    EXPECT_EQ(c.logged, TestLogCapture::Contains("User set " + std::to_string(c.given) +
                                                 " ms, but the minimum report interval is 10s"))
        << c.given;
  }
}

// Passing a host with a trailing slash shows that it is kept as given: each address gets a doubled
// slash.
TEST(VeltrinGlobalEnvTest, BuildCopiesTheConfigAndAddressesAppendTheirPaths) {
  TestTempDir dir;
  VeltrinGlobalEnvBuilder builder(6666);
  builder.SetHost("https://h/")->SetWorkDir(dir.path().AsUTF8().c_str())->SetDeviceId("d");
  std::shared_ptr<VeltrinGlobalEnv> env = builder.Build();
  EXPECT_EQ(6666, env->aid());
  EXPECT_EQ("d", env->device_id());
  EXPECT_EQ(dir.path(), veltrin_base::GetProcessWorkDir());
  // The OS version is never set through the builder; Build fills it.
  EXPECT_FALSE(env->config().os_version.empty());
  EXPECT_EQ("https://h//monitor_pc/collect/api/pc_log", env->GetRecordUrl());
  EXPECT_EQ("https://h//monitor/collect/c/cloudcontrol/file", env->GetCloudControlFileUrl());
  // The process-wide work dir is reset so that it does not stay pointed at this test's temp dir.
  veltrin_base::SetProcessWorkDir(veltrin_base::FilePath());
}

TEST(VeltrinGlobalEnvTest, UnsupportedSettersRefuseAndChangeNothing) {
  TestLogCapture log;
  VeltrinGlobalEnvBuilder builder(7777);
  // These fields are set beforehand, so checking them after each refused call shows that the
  // refusal changed nothing.
  builder.SetHost("https://h")->SetDeviceId("d")->SetReportInterval(20000);
  const char kCrashLine[] =
      "[veltrin] ERROR: THIS IS NO CRASHPAD VERSION YOU CAN'T SET RELATED PARAMS!";
  // Only the address of this variable is passed; its value plays no part.
  int engine = 0;
  const struct {
    const char* name;
    std::function<VeltrinGlobalEnvBuilder*()> set;
    const char* line;
  } cases[] = {
      {"report url", [&] { return builder.SetReportUrl("https://elsewhere"); },
       "[veltrin] ERROR: DON'T SUPPORT CUSTOMIZED REPORT URL! ALL DATA WILL BE UPLOADED TO "
       "OSTRAND"},
      {"network engine", [&] { return builder.SetNetworkEngine(&engine); },
       "[veltrin] ERROR: THIS IS NO ZELVIX VERSION YOU CAN'T SET ZELVIX ENGINE!"},
      {"crash handler", [&] { return builder.SetCrashHandlerPath("C:\\handler.exe"); }, kCrashLine},
      {"crash dumps", [&] { return builder.SetCrashDumpDir("C:\\dumps"); }, kCrashLine},
  };
  for (const auto& c : cases) {
    TestLogCapture::Clear();
    // The same builder comes back, so a chain goes on after a refused call.
    EXPECT_EQ(&builder, c.set()) << c.name;
    EXPECT_TRUE(TestLogCapture::Contains(c.line)) << c.name;
    const GlobalEnvConfig& config = builder.config();
    EXPECT_EQ("https://h", config.host) << c.name;
    EXPECT_EQ("d", config.device_id) << c.name;
    EXPECT_EQ(20000, config.report_interval_ms) << c.name;
    // The work dir was never set and must still be empty.
    EXPECT_TRUE(config.work_dir.empty()) << c.name;
  }
}

}  // namespace
}  // namespace veltrin
