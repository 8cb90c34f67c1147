// The settings manager against the monitoring stand-in, through the SDK's transport.
#include "monitor_sdk/settings/settings_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/settings/settings_cache_file.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// An instance as far as settings go: its own settings service.
struct Instance : SettingsTarget {
  // Forwards to the instance's own service and counts the calls, so a test can tell how many times
  // the worker has handed settings out: once at registration and once more after each pull.
  void ApplySettings(const Json::Value& settings,
                     const std::shared_ptr<const ApiBlocklist>& api_blocklist) override {
    service.ApplySettings(settings, api_blocklist);
    ++applied;
  }
  SettingsService service;
  int applied = 0;
};

// Returns only after every task already queued on the settings runner has run, because
// PostForTesting orders its task after them. The wait is capped at 30 seconds, and the assert
// fails when no worker keeps a runner alive.
void DrainRunner() {
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(SettingsManager::Get().PostForTesting([done] { ::SetEvent(done); }));
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(done, 30000));
  ::CloseHandle(done);
}

// Gives an empty string when the cache file cannot be opened or read, so a test that compares
// against the text sees a missing cache as a change.
std::string Cached(const FilePath& path) {
  SettingsCacheFile file(path);
  std::string text;
  if (!file.Open(false) || !file.Read(&text)) return std::string();
  return text;
}

// SettingsManager is one object for the whole process, so TearDown destroys the aid's worker and
// the next test starts without it. Each test gets its own server, with the SDK environment's URL
// set to that server's port and its work directory kept under the temporary directory.
class SettingsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<CTestServer>(dir_.path().Append(L"server").value());
    ASSERT_TRUE(server_->Start(L"monitor_settings"));
    sdk_ = std::make_unique<TestSdkEnv>(kAid, "https://localhost:" + std::to_string(server_->port()),
                                        dir_.path().Append(L"work").AsUTF8());
  }
  void TearDown() override { SettingsManager::Get().DestroyWorker(kAid); }
  // Writes the body into the file settings_answer in the server's directory. These tests rely on
  // it being the body that later settings pulls receive.
  void Answer(const std::string& body) {
    ASSERT_TRUE(WriteTestFile(FilePath(server_->Join(L"settings_answer")), body));
  }
  std::shared_ptr<SettingsWorker> Worker() { return SettingsManager::Get().GetWorkerForTesting(kAid); }

  static constexpr int64_t kAid = 9401;
  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::unique_ptr<TestSdkEnv> sdk_;
};

TEST_F(SettingsManagerTest, PulledSettingsAreCachedAndServeTheNextStartWhenTheServiceIsDown) {
  SettingsManager& manager = SettingsManager::Get();
  Answer(R"({"status":"ok","ret":{"general":{"report_interval":42,"max_report_size":3},
             "custom_event_settings":{"enable_open":true,"event_blocklist":{"blocked":1}},
             "settings_conf":{"settings_interval":600}}})");
  manager.InitWorker(sdk_->global());
  DrainRunner();
  auto instance = std::make_shared<Instance>();
  manager.RegisterInstance(kAid, "9401&&main", instance);
  int32_t interval = 0;
  int64_t size = 0;
  ASSERT_TRUE(instance->service.GetReportConfig(&interval, &size));
  EXPECT_EQ(42, interval);
  // max_report_size is given in megabytes: 3 becomes 3 << 20 = 3145728 bytes.
  EXPECT_EQ(3 << 20, size);
  EXPECT_FALSE(instance->service.ShouldRecordEvent("blocked"));
  // settings_interval is given in seconds: 600 becomes 600000 ms.
  EXPECT_EQ(600000, Worker()->interval_ms());
  // The path nests the aid, the app version and the channel, and names the file after the device
  // id. These are the same values the query below carries.
  const FilePath cache = dir_.path().Append(L"work\\settings\\9401\\vlt_1.2.3_7\\vlt_stable\\dev-1.vltconfig");
  EXPECT_NE(std::string::npos, Cached(cache).find("\"report_interval\" : 42"));
  const std::vector<CRecordedRequest> pulls = server_->Requests("/monitor_pc/settings/api/settings_v2");
  ASSERT_EQ(1u, pulls.size());
  // A find result of 0 means the query begins with exactly these parameters in this order. The
  // os_version value is left unchecked.
  EXPECT_EQ(0u, pulls[0].query.find("aid=9401&app_version=1.2.3_7&device_id=dev-1&channel=stable"
                                    "&os=windows&os_version="));
  // Tears everything down before stopping the server, so the next InitWorker builds a fresh worker
  // that can only take its settings from the cache.
  manager.RemoveInstance(kAid, "9401&&main");
  manager.DestroyWorker(kAid);

  server_->Stop();
  manager.InitWorker(sdk_->global());
  auto next = std::make_shared<Instance>();
  manager.RegisterInstance(kAid, "9401&&main", next);
  EXPECT_EQ(1, next->applied);  // from the cache, at registration
  DrainRunner();                // the failed pull hands the cached settings out again
  EXPECT_EQ(2, next->applied);
  ASSERT_TRUE(next->service.GetReportConfig(&interval, &size));
  EXPECT_EQ(42, interval);
  manager.RemoveInstance(kAid, "9401&&main");
}

// Every member the SDK reads, given every JSON type: nothing crashes and the intervals
// stay usable.
TEST_F(SettingsManagerTest, EveryMemberWithEveryTypeIsSurvived) {
  // Ten members times fifteen values gives 150 pulls. Each answer carries a single block holding a
  // single member, so every other block keeps its current values.
  const char* const members[][2] = {
      {"general", "report_interval"},           {"general", "max_report_size"},
      {"custom_event_settings", "enable_open"}, {"custom_event_settings", "event_blocklist"},
      {"custom_log_settings", "enable_open"},   {"custom_log_settings", "log_level_blocklist"},
      {"network_monitor_settings", "enable_open"}, {"network_monitor_settings", "api_blocklist"},
      {"settings_conf", "settings_interval"},   {"performance_conf", "cpu"},
  };
  // The values cover null, both booleans, integers past int64 and uint64, a double that overflows,
  // strings, arrays and objects.
  const char* const values[] = {"null", "true", "false", "0", "-1", "1.5", "1e400",
                                "-99999999999999999999", "18446744073709551616", "\"text\"",
                                "\"\"", "[]", "[1,\"a\"]", "{}", "{\"LOG_DEBUG\":1,\"(\":[]}"};
  SettingsManager& manager = SettingsManager::Get();
  manager.InitWorker(sdk_->global());
  DrainRunner();
  auto instance = std::make_shared<Instance>();
  manager.RegisterInstance(kAid, "9401&&main", instance);
  for (const auto& member : members) {
    for (const char* value : values) {
      const std::string answer = std::string(R"({"status":"ok","ret":{")") + member[0] + "\":{\"" +
                                 member[1] + "\":" + value + "}}}";
      Answer(answer);
      manager.SchedulePull(kAid, true);
      DrainRunner();
      int32_t interval = 0;
      int64_t size = 0;
      // GetReportConfig answers only once a general block has arrived. From then on the interval
      // must lie between 1 and 86400 seconds, whatever was sent.
      if (instance->service.GetReportConfig(&interval, &size)) {
        EXPECT_GE(interval, 1) << answer;
        EXPECT_LE(interval, 86400) << answer;
      }
      EXPECT_GE(Worker()->interval_ms(), 1000) << answer;
      EXPECT_LE(Worker()->interval_ms(), 86400000) << answer;
      // Only the absence of a crash is checked here; the answers themselves are ignored.
      instance->service.ShouldRecordEvent("e");
      instance->service.ShouldRecordLogLevel(1);
      instance->service.ShouldMonitorApi("https://a.test/");
    }
  }
  manager.RemoveInstance(kAid, "9401&&main");
}

TEST_F(SettingsManagerTest, BrokenAnswersAndFailuresKeepTheLastGoodSettings) {
  SettingsManager& manager = SettingsManager::Get();
  Answer(R"({"status":"ok","ret":{"general":{"report_interval":42},"settings_conf":{"settings_interval":600}}})");
  manager.InitWorker(sdk_->global());
  DrainRunner();
  // This snapshot of the first good pull is what every later broken answer must leave unchanged,
  // both in memory and byte for byte in the cache.
  const Json::Value good = Worker()->GetSettings();
  const std::string cached = Cached(Worker()->cache_file());
  ASSERT_FALSE(cached.empty());
  // The bodies cover empty, non-JSON, truncated, a ret that is not an object, a missing ret, a
  // wrong or non-string status, a top-level array, an overflowing number and very deep nesting.
  const std::string bodies[] = {
      "", "not json", R"({"status":"ok","ret":{"general":)", R"({"status":"ok","ret":[]})",
      R"({"status":"ok","ret":"x"})", R"({"status":"ok"})", R"({"status":"no","ret":{}})",
      R"({"status":true,"ret":{}})", "[]", "1e999",
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"status\":\"ok\",\"ret\":{\"a\":" + std::string(3000, '{') + std::string(3000, '}') + "}}",
  };
  for (const std::string& body : bodies) {
    Answer(body);
    manager.SchedulePull(kAid, true);
    DrainRunner();
    EXPECT_EQ(good, Worker()->GetSettings()) << body.substr(0, 60);
    EXPECT_EQ(cached, Cached(Worker()->cache_file())) << body.substr(0, 60);
  }
  // A valid answer with a different interval is set up first. If a failing scenario let its body
  // through anyway, the settings comparison below would catch it.
  Answer(R"({"status":"ok","ret":{"general":{"report_interval":1}}})");
  const char* scenarios[] = {
      R"({"rules":[{"path":"settings_v2","status":500}]})",
      R"({"rules":[{"path":"settings_v2","drop":true}]})",
      R"({"rules":[{"path":"settings_v2","truncate":true}]})",
      R"({"rules":[{"path":"settings_v2","wrong_type":true}]})",
  };
  for (const char* scenario : scenarios) {
    ASSERT_TRUE(server_->SetScenario(scenario));
    manager.SchedulePull(kAid, true);
    DrainRunner();
    EXPECT_EQ(good, Worker()->GetSettings()) << scenario;
    // A failed transfer leaves the pull interval at the last good 600 seconds.
    EXPECT_EQ(600000, Worker()->interval_ms()) << scenario;
  }
}

}  // namespace
}  // namespace veltrin
