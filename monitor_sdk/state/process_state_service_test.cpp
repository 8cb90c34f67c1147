#include "monitor_sdk/state/process_state_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 86400000;

// A clock the test moves by hand.
struct HandClock {
  WallClock::time_point wall;
  int64_t steady = 0;
  ProcessStateClock Seam() {
    ProcessStateClock clock;
    clock.wall_now = [this] { return wall; };
    clock.steady_ms = [this] { return steady; };
    return clock;
  }
};

// A local time in June, away from any daylight-saving change.
WallClock::time_point LocalTime(int hour, int minute) {
  std::tm local = {};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&local));
}

TEST(ProcessStateServiceTest, FirstCheckFollowsTheNextMidnightByFiveMinutes) {
  struct Case {
    int hour, minute;
    int64_t first_delay;
  } cases[] = {{23, 0, 65 * kMinute}, {0, 1, kDay + 4 * kMinute}, {12, 0, 12 * 60 * kMinute + 5 * kMinute}};
  for (const Case& c : cases) {
    TestSdkEnv sdk(9101, "https://localhost:1", "C:\\unused");
    HandClock clock{LocalTime(c.hour, c.minute), 1000};
    ProcessStateService service(sdk.env(), clock.Seam());
    EXPECT_EQ(c.first_delay, service.NextDetectionDelay()) << c.hour << ":" << c.minute;
  }
}

TEST(ProcessStateServiceTest, ActiveChecksRunOnMonotonicDays) {
  TestLogCapture log;
  TestSdkEnv sdk(9102, "https://localhost:1", "C:\\unused");
  HandClock clock{LocalTime(23, 0), 10 * 3600 * 1000LL};
  ProcessStateService service(sdk.env(), clock.Seam());
  ASSERT_EQ(65 * kMinute, service.NextDetectionDelay());

  clock.steady += 65 * kMinute;
  TestLogCapture::Clear();
  service.ReportActive();
  EXPECT_TRUE(TestLogCapture::Contains("Reports active log."));

  // No active record yet moved the day mark: the next check waits for monotonic day 1.
  const int64_t now = clock.steady;
  EXPECT_EQ(kDay - now, service.NextDetectionDelay());
  EXPECT_TRUE(TestLogCapture::Contains("Unexcepted behavior. Progame can record active after"));

  clock.steady = kDay;
  TestLogCapture::Clear();
  service.ReportActive();
  EXPECT_TRUE(TestLogCapture::Contains("Reports active log."));
  EXPECT_EQ(kDay, service.NextDetectionDelay());  // marks the day at kDay

  // A wake-up before a full day has passed writes nothing.
  clock.steady = 2 * kDay - 1;
  TestLogCapture::Clear();
  service.ReportActive();
  EXPECT_FALSE(TestLogCapture::Contains("Reports active log."));
  EXPECT_TRUE(TestLogCapture::Contains("Not yet 24 hours so can't record active log. current tick: "
                                       "172799999, last tick: 86400000."));
  EXPECT_EQ(1, service.NextDetectionDelay());

  clock.steady = 2 * kDay;
  TestLogCapture::Clear();
  service.ReportActive();
  EXPECT_TRUE(TestLogCapture::Contains("Reports active log."));
}

TEST(ProcessStateServiceTest, LaunchExitAndActiveRecordsReachTheService) {
  TestTempDir dir;
  CTestServer server(dir.path().Append(L"server").value());
  ASSERT_TRUE(server.Start(L"monitor"));
  RecordRoad services(9103, server, dir.path().Append(L"work"));
  HandClock clock{LocalTime(23, 0), 1000};
  {
    ProcessStateService service(services.sdk.env(), clock.Seam());
    service.Inject(services.records);
    service.ReportLaunch();
    ASSERT_TRUE(WaitUntil([&] { return ArrivedLogTypes(server, "9103").size() == 1; }));
    clock.steady += 65 * kMinute;
    service.ReportActive();
    service.ReportExit();
    EXPECT_EQ(ProcessStateService::kExited, service.state());
  }
  ASSERT_TRUE(WaitUntil([&] { return ArrivedLogTypes(server, "9103").size() == 3; }));
  const std::vector<std::string> expected = {"launch", "active", "exit"};
  EXPECT_EQ(expected, ArrivedLogTypes(server, "9103"));

  // Released after a launch without an exit report: the exit record is written anyway.
  {
    ProcessStateService service(services.sdk.env(), clock.Seam());
    service.Inject(services.records);
    service.ReportLaunch();
  }
  // An exit without a launch: one exit record, nothing more at release.
  {
    ProcessStateService service(services.sdk.env(), clock.Seam());
    service.Inject(services.records);
    service.ReportExit();
  }
  // Queued behind whatever the releases wrote: once it has arrived, a record too many
  // would have arrived with it or before it.
  services.records->RecordRealtime(R"({"log_type":"marker"})");
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> types = ArrivedLogTypes(server, "9103");
    return std::find(types.begin(), types.end(), "marker") != types.end();
  }));
  const std::vector<std::string> all = {"launch", "active", "exit", "launch", "exit", "exit", "marker"};
  EXPECT_EQ(all, ArrivedLogTypes(server, "9103"));
}

}  // namespace
}  // namespace veltrin
