/*
 * Drives SettingsWorker and SettingsManager with a fake GET and fake instances. Each test builds a
 * worker over a temporary work directory, sets the answer the fake service gives, pulls, and then
 * checks the settings held, the ones handed to instances, the cache file's bytes and the pull
 * interval. FakeService's lambda captures the service itself, so each service is declared before
 * the worker that uses it and outlives it. The manager tests go through the singleton's runner
 * thread and wait on it with DrainRunner. They destroy every worker they make, because
 * PostForTesting is expected to fail once the last worker is gone.
 */
#include "monitor_sdk/settings/settings_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/settings/api_blocklist_automaton.h"
#include "monitor_sdk/settings/settings_cache_file.h"
#include "monitor_sdk/settings/settings_manager.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// settings_interval is in seconds: 1200 here becomes an interval of 1200000 ms, and
// report_interval 30 is what instances are checked for.
const char kGoodAnswer[] =
    R"({"status":"ok","ret":{"general":{"report_interval":30},"settings_conf":{"settings_interval":1200}}})";

// Records every hand-out in order, so tests can count them and compare the settings and compiled
// lists each one carried.
struct FakeInstance : SettingsTarget {
  void ApplySettings(const Json::Value& settings,
                     const std::shared_ptr<const ApiBlocklist>& api_blocklist) override {
    applied.push_back(settings);
    blocklists.push_back(api_blocklist);
  }
  std::vector<Json::Value> applied;
  std::vector<std::shared_ptr<const ApiBlocklist>> blocklists;
};

// A GET that answers what the test put in place; status 0 stands for no connection.
struct FakeService {
  // during_get runs before the switch is read, so a Cancel made from inside it is seen by this
  // same GET, as a cancel of a pull on the wire would be. A null or set switch gives an empty
  // result, whose status 0 means no connection.
  HttpGet Get() {
    return [this](const std::string& url, const std::atomic<bool>* cancelled) {
      urls.push_back(url);
      if (during_get) during_get();
      if (!cancelled || cancelled->load()) return HttpGetResult();
      return answer;
    };
  }
  void Answer(int status, const std::string& body) { answer = {status, body}; }
  HttpGetResult answer;
  std::vector<std::string> urls;
  std::function<void()> during_get;
};

// user_id is left empty; the fixed values make the cache path and the query predictable:
// vlt_1.2.3_4, vlt_web and dev1.
SettingsWorkerConfig Config(const FilePath& work_dir, FakeService* service) {
  SettingsWorkerConfig config;
  config.device_id = "dev1";
  config.app_version = "1.2.3_4";
  config.channel = "web";
  config.settings_url = "https://localhost/monitor_pc/settings/api/settings_v2";
  config.work_dir = work_dir;
  config.http_get = service->Get();
  return config;
}

// Any failure to open or read gives an empty text, so a missing cache file compares equal to "".
std::string CachedText(const FilePath& path) {
  SettingsCacheFile file(path);
  std::string text;
  if (!file.Open(false) || !file.Read(&text)) return std::string();
  return text;
}

TEST(SettingsWorkerTest, FirstStartPullsCachesAndHandsOutSettings) {
  TestLogCapture log;
  TestTempDir dir;
  FakeService service;
  auto instance = std::make_shared<FakeInstance>();
  SettingsWorker worker(7777, Config(dir.path(), &service));
  // The cache path is
  // work_dir\settings\<aid>\vlt_<app_version>\vlt_<channel>\<device_id>.vltconfig.
  EXPECT_EQ(dir.path().Append(L"settings\\7777\\vlt_1.2.3_4\\vlt_web\\dev1.vltconfig"),
            worker.cache_file());
  EXPECT_TRUE(worker.GetSettings().isNull());
  // With no settings held yet, registering hands nothing over.
  worker.AddInstance("7777&&main", instance);
  EXPECT_TRUE(instance->applied.empty());

  // An answer that does not parse leaves the default interval of 300000 ms and hands out nothing.
  service.Answer(200, "not json");
  worker.PullSettings(7777);
  EXPECT_TRUE(TestLogCapture::Contains("didn't receive any valid setting so default config"));
  EXPECT_EQ(300000, worker.interval_ms());
  EXPECT_TRUE(instance->applied.empty());
  ASSERT_EQ(1u, service.urls.size());
  // The query keeps this order of fields; os_version's value depends on the machine, so only its
  // name is checked.
  EXPECT_NE(std::string::npos,
            service.urls[0].find("settings_v2?aid=7777&app_version=1.2.3_4&device_id=dev1"
                                 "&channel=web&os=windows&os_version="));
  EXPECT_NE(std::string::npos, service.urls[0].find("&veltrin_version=1.5.9.0"));

  service.Answer(200, kGoodAnswer);
  worker.PullSettings(7777);
  // 1200 s × 1000 = 1200000 ms.
  EXPECT_EQ(1200000, worker.interval_ms());
  ASSERT_EQ(1u, instance->applied.size());
  EXPECT_EQ(30, instance->applied[0]["general"]["report_interval"].asInt());
  Json::Value expected;
  ASSERT_TRUE(ParseJsonText(kGoodAnswer, &expected));
  Json::Value wrapper;
  wrapper["settings"] = expected["ret"];
  // The cache file holds the answer's "ret" under a "settings" key, written as styled JSON.
  EXPECT_EQ(wrapper.toStyledString(), CachedText(worker.cache_file()));

  // The next start, with the service down, works from the cache.
  SettingsWorker next(7777, Config(dir.path(), &service));
  service.Answer(0, "");
  auto second = std::make_shared<FakeInstance>();
  // The new worker read the cache when it was made, so registering hands the cached settings over
  // at once.
  next.AddInstance("7777&&main", second);
  ASSERT_EQ(1u, second->applied.size());
  EXPECT_EQ(expected["ret"], second->applied[0]);
  // A pull with status 0 changes nothing, yet hands the cached settings out again: that is the
  // second hand-out.
  next.PullSettings(7777);
  ASSERT_EQ(2u, second->applied.size());
  EXPECT_EQ(expected["ret"], second->applied[1]);
  // Both workers share the same cache path, so this is also the file of the second worker.
  EXPECT_EQ(wrapper.toStyledString(), CachedText(worker.cache_file()));
}

// Answers that must change nothing: the cached settings stay, are handed out again, and
// the cache file keeps its bytes.
const char* const kMalformedAnswers[] = {
    "",
    "not json",
    R"({"status":"ok","ret":{"general":)",
    "[1,2,3]",
    "42",
    "null",
    R"("ok")",
    R"({"status":"ok"})",
    R"({"status":"ok","ret":null})",
    R"({"status":"ok","ret":[]})",
    R"({"status":"ok","ret":"text"})",
    R"({"status":"ok","ret":7})",
    R"({"status":"fail","ret":{}})",
    R"({"status":1,"ret":{}})",
    R"({"status":null,"ret":{}})",
    R"({"status":["ok"],"ret":{}})",
    R"({"ret":{}})",
};

// For each bad answer the held settings, the cache bytes and the interval must stay, and the
// instance must get the good settings exactly once.
TEST(SettingsWorkerTest, MalformedAnswersChangeNothing) {
  TestTempDir dir;
  FakeService service;
  SettingsWorker worker(7777, Config(dir.path(), &service));
  service.Answer(200, kGoodAnswer);
  worker.PullSettings(7777);
  const Json::Value good = worker.GetSettings();
  const std::string cached = CachedText(worker.cache_file());
  ASSERT_FALSE(cached.empty());
  auto instance = std::make_shared<FakeInstance>();
  worker.AddInstance("7777&&main", instance);

  std::vector<std::string> answers(std::begin(kMalformedAnswers), std::end(kMalformedAnswers));
  // Very deep nesting, 100000 and 5000 levels, must also be refused without changing any state.
  answers.push_back(std::string(100000, '[') + std::string(100000, ']'));
  answers.push_back("{\"status\":\"ok\",\"ret\":" + std::string(5000, '[') + "]");
  for (const std::string& answer : answers) {
    // Cleared for each answer so that exactly one hand-out is counted per pull.
    instance->applied.clear();
    service.Answer(200, answer);
    worker.PullSettings(7777);
    // Only the first 60 characters go into failure messages, which keeps the huge answers out of
    // the log.
    const std::string shown = answer.substr(0, 60);
    EXPECT_EQ(good, worker.GetSettings()) << shown;
    ASSERT_EQ(1u, instance->applied.size()) << shown;
    EXPECT_EQ(good, instance->applied[0]) << shown;
    EXPECT_EQ(cached, CachedText(worker.cache_file())) << shown;
    EXPECT_EQ(1200000, worker.interval_ms()) << shown;
  }
  // A valid answer with a status other than 200 is not taken either.
  service.Answer(500, R"({"status":"ok","ret":{}})");
  // A status other than 200 keeps the held settings even when the body itself would be accepted.
  worker.PullSettings(7777);
  EXPECT_EQ(good, worker.GetSettings());
}

// A worker that is going (its aid's handle released) ends the pull on the wire and hands
// out nothing more, whether the cancel came before the pull or during its GET.
TEST(SettingsWorkerTest, ACancelledPullChangesNothing) {
  // Both passes expect the same outcome; only the number of GETs made differs.
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "cancelled during the GET" : "cancelled before the pull");
    TestTempDir dir;
    FakeService service;
    service.Answer(200, kGoodAnswer);
    SettingsWorker worker(7777, Config(dir.path(), &service));
    auto instance = std::make_shared<FakeInstance>();
    worker.AddInstance("7777&&main", instance);
    if (during) {
      service.during_get = [&] { worker.Cancel(); };
    } else {
      worker.Cancel();
    }
    worker.PullSettings(7777);
    // A cancel before the pull stops it before any GET is made; a cancel during the GET lets that
    // one GET run but drops its result.
    EXPECT_EQ(during ? 1u : 0u, service.urls.size());
    EXPECT_TRUE(worker.GetSettings().isNull());
    EXPECT_TRUE(instance->applied.empty());
    EXPECT_FALSE(veltrin_base::PathExists(worker.cache_file()));
    // A cancelled pull does not start the periodic pulls either.
    EXPECT_FALSE(worker.periodic());
  }
}

// A positive integer number of seconds is multiplied by 1000. Zero, negative, text, fractional,
// 1e300, missing and non-object values fall back to 300000 ms, and the largest int64 is capped at
// 86400000 ms.
TEST(SettingsWorkerTest, PullIntervalOnlyTakesUsableValues) {
  struct Case {
    const char* settings_conf;
    int64_t interval_ms;
  } cases[] = {
      {R"({"settings_interval":60})", 60000},
      {R"({"settings_interval":0})", 300000},
      {R"({"settings_interval":-60})", 300000},
      {R"({"settings_interval":"60"})", 300000},
      {R"({"settings_interval":1.5})", 300000},
      {R"({"settings_interval":9223372036854775807})", 86400000},
      {R"({"settings_interval":1e300})", 300000},
      {R"({})", 300000},
      {R"(17)", 300000},
  };
  for (const Case& c : cases) {
    TestTempDir dir;
    FakeService service;
    SettingsWorker worker(7777, Config(dir.path(), &service));
    service.Answer(200, std::string(R"({"status":"ok","ret":{"settings_conf":)") +
                            c.settings_conf + "}}");
    worker.PullSettings(7777);
    EXPECT_EQ(c.interval_ms, worker.interval_ms()) << c.settings_conf;
    // Refusing an interval does not refuse the settings it came with.
    EXPECT_FALSE(worker.GetSettings().isNull()) << c.settings_conf;
  }
}

// Plain text, and a header followed by a truncated JSON array, by "settings":7 or by
// "settings":null: none of these may be taken as settings.
TEST(SettingsWorkerTest, BrokenCacheFilesAreIgnored) {
  const std::string cases[] = {
      "garbage",
      std::string("vltconfig_001\0" "4\0\0\0\0\0\0\0[1,2", 26),
      std::string("vltconfig_001\0" "15\0\0\0\0\0\0{\"settings\":7}", 35),
      std::string("vltconfig_001\0" "17\0\0\0\0\0\0{\"settings\":null}", 39),
  };
  for (const std::string& bytes : cases) {
    TestTempDir dir;
    FakeService service;
    const FilePath cache = dir.path().Append(L"settings\\7777\\vlt_1.2.3_4\\vlt_web");
    ASSERT_TRUE(veltrin_base::CreateDirectory(cache));
    ASSERT_TRUE(WriteTestFile(cache.Append(L"dev1.vltconfig"), bytes));
    SettingsWorker worker(7777, Config(dir.path(), &service));
    EXPECT_TRUE(worker.GetSettings().isNull());
  }
}

// FILETIME counts 100 ns ticks, so one day is 24 × 3600 × 10^7 = 864000000000 ticks; only the last
// write time is moved back.
void SetAgeInDays(const FilePath& path, int days) {
  HANDLE file = ::CreateFileW(path.value().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= static_cast<uint64_t>(days) * 24 * 3600 * 10000000ULL;
  FILETIME old = {ticks.LowPart, ticks.HighPart};
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &old));
  ::CloseHandle(file);
}

TEST(SettingsWorkerTest, OutdatedCachesOfOtherVersionsGo) {
  TestTempDir dir;
  FakeService service;
  const FilePath aid_dir = dir.path().Append(L"settings\\7777");
  const FilePath old_version = aid_dir.Append(L"vlt_1.0_0\\vlt_web");
  const FilePath empty_channel = aid_dir.Append(L"vlt_1.1_0\\vlt_beta");
  const FilePath deep = aid_dir.Append(L"vlt_1.0_0\\vlt_x\\vlt_y\\vlt_z");
  ASSERT_TRUE(veltrin_base::CreateDirectory(old_version));
  ASSERT_TRUE(veltrin_base::CreateDirectory(empty_channel));
  ASSERT_TRUE(veltrin_base::CreateDirectory(deep));
  ASSERT_TRUE(WriteTestFile(old_version.Append(L"dev1.vltconfig"), "x"));
  ASSERT_TRUE(WriteTestFile(old_version.Append(L"dev2.vltconfig"), "x"));
  ASSERT_TRUE(WriteTestFile(old_version.Append(L"notes.txt"), "x"));
  ASSERT_TRUE(WriteTestFile(deep.Append(L"dev1.vltconfig"), "x"));
  // 31 and 29 days fall on either side of the age limit; 400 days is far past it.
  SetAgeInDays(old_version.Append(L"dev1.vltconfig"), 31);
  SetAgeInDays(old_version.Append(L"dev2.vltconfig"), 29);
  SetAgeInDays(old_version.Append(L"notes.txt"), 400);
  SetAgeInDays(deep.Append(L"dev1.vltconfig"), 400);
  // The current version's cache directory exists and is empty: it stays.
  const FilePath current = aid_dir.Append(L"vlt_1.2.3_4\\vlt_web");
  ASSERT_TRUE(veltrin_base::CreateDirectory(current));

  SettingsWorker worker(7777, Config(dir.path(), &service));
  worker.RemoveOutdatedCache();
  // The 31-day cache file goes and the 29-day one stays, so the limit lies between the two ages.
  EXPECT_FALSE(veltrin_base::PathExists(old_version.Append(L"dev1.vltconfig")));
  EXPECT_TRUE(veltrin_base::PathExists(old_version.Append(L"dev2.vltconfig")));
  // The other file stays despite its age: only .vltconfig files are removed.
  EXPECT_TRUE(veltrin_base::PathExists(old_version.Append(L"notes.txt")));
  // A channel directory with nothing in it goes.
  EXPECT_FALSE(veltrin_base::DirectoryExists(empty_channel));
  EXPECT_TRUE(veltrin_base::DirectoryExists(current));
  // Three levels down is never looked at.
  EXPECT_TRUE(veltrin_base::PathExists(deep.Append(L"dev1.vltconfig")));
}

// Here the current version's cache directory does not exist before the worker is made, and the
// clean-up must leave the empty directory of another version alone.
TEST(SettingsWorkerTest, FreshCacheDirectoryNeedsNoCleanUp) {
  TestTempDir dir;
  FakeService service;
  const FilePath other = dir.path().Append(L"settings\\7777\\vlt_1.1_0\\vlt_beta");
  ASSERT_TRUE(veltrin_base::CreateDirectory(other));
  SettingsWorker worker(7777, Config(dir.path(), &service));
  worker.RemoveOutdatedCache();
  EXPECT_TRUE(veltrin_base::DirectoryExists(other));
}

// The worker compiles an api_blocklist once, on the pull's thread with no lock held, and
// hands the compiled list to every instance: while it compiles, an instance registers, a
// caller asks about a URL (answered by the list before) and an instance is released, none
// waiting for it; registering instances and pulls of the same list compile nothing more.
TEST(SettingsWorkerTest, ABlocklistIsCompiledOnceOffEveryLockAndShared) {
  // Passes each hand-out to a real SettingsService, so that ShouldMonitorApi answers from the list
  // in force; last keeps the pointer for comparing instances.
  struct Instance : SettingsTarget {
    void ApplySettings(const Json::Value& settings,
                       const std::shared_ptr<const ApiBlocklist>& api_blocklist) override {
      service.ApplySettings(settings, api_blocklist);
      last = api_blocklist;
    }
    SettingsService service;
    std::shared_ptr<const ApiBlocklist> last;
  };
  UseApiBlocklistAutomaton();
  TestTempDir dir;
  FakeService service;
  const std::string before = R"({"status":"ok","ret":{"network_monitor_settings":{"enable_open":true,
                                 "api_blocklist":{".*y\\.test/.*":1}}}})";
  const std::string after = R"({"status":"ok","ret":{"network_monitor_settings":{"enable_open":true,
                                "api_blocklist":{".*x\\.test/.*":1}}}})";
  service.Answer(200, before);
  SettingsWorker worker(7777, Config(dir.path(), &service));
  std::atomic<int> compiles{0};
  // Both events are manual-reset; go starts signalled, so the first compile runs straight through
  // the hook.
  HANDLE compiling = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  worker.SetCompiledHookForTesting([&] {
    ++compiles;
    ::SetEvent(compiling);
    ::WaitForSingleObject(go, 30000);
  });
  auto first = std::make_shared<Instance>();
  worker.AddInstance("7777&&first", first);
  worker.PullSettings(7777);
  worker.PullSettings(7777);
  // Two pulls of the same list compile it only once.
  EXPECT_EQ(1, compiles.load());
  // The first list matches y.test, so calls to y.test are not monitored.
  EXPECT_FALSE(first->service.ShouldMonitorApi("https://y.test/a"));

  service.Answer(200, after);
  ::ResetEvent(compiling);
  ::ResetEvent(go);
  std::thread pull([&] { worker.PullSettings(7777); });
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(compiling, 30000));
  std::atomic<bool> answered{false};
  std::atomic<bool> done{false};
  auto second = std::make_shared<Instance>();
  // Registering, asking about a URL and releasing all happen while the compile is held; if done is
  // set within the wait, none of them waited for it.
  std::thread caller([&] {
    answered = first->service.ShouldMonitorApi("https://x.test/a");
    worker.AddInstance("7777&&second", second);
    worker.RemoveInstance("7777&&first");
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10)) << "waited for the compile";
  // x.test is still monitored: the list in force until the compile ends is the first one.
  EXPECT_TRUE(answered.load());
  // An instance registered during the compile gets the list in force, which matches y.test.
  EXPECT_FALSE(second->service.ShouldMonitorApi("https://y.test/a")) << "not the list in force";
  ::SetEvent(go);
  caller.join();
  pull.join();
  // The second compile finishes only after go is set, and its list matches x.test and no longer
  // y.test.
  EXPECT_EQ(2, compiles.load());
  EXPECT_FALSE(second->service.ShouldMonitorApi("https://x.test/a"));
  EXPECT_TRUE(second->service.ShouldMonitorApi("https://y.test/a"));
  auto third = std::make_shared<Instance>();
  worker.AddInstance("7777&&third", third);
  EXPECT_EQ(2, compiles.load());
  // The third instance gets the very same compiled list as the second, without a third compile.
  EXPECT_EQ(second->last, third->last) << "each instance compiled its own";
  ::CloseHandle(go);
  ::CloseHandle(compiling);
}

// Waits until the manager's runner has run everything posted so far.
void DrainRunner() {
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(SettingsManager::Get().PostForTesting([done] { ::SetEvent(done); }));
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(done, 10000));
  ::CloseHandle(done);
}

// settings_interval 1 gives a pull every 1000 ms once the first good pull is taken.
TEST(SettingsManagerTest, InstancesGetSettingsAtTheFirstGoodPull) {
  TestLogCapture log;
  TestTempDir dir;
  FakeService service;
  service.Answer(200, R"({"status":"ok","ret":{"settings_conf":{"settings_interval":1}}})");
  SettingsManager& manager = SettingsManager::Get();
  auto instance = std::make_shared<FakeInstance>();
  // Registered before any settings: nothing at registration; the first pull hands
  // them over, but the periodic chain was scheduled with the first interval (300 s).
  auto early = std::make_shared<FakeInstance>();
  manager.InitWorker(8101, Config(dir.path(), &service));
  manager.RegisterInstance(8101, "8101&&early", early);
  // The drain runs the worker's first pull, which hands the settings to the early instance.
  DrainRunner();
  EXPECT_EQ(1u, early->applied.size());
  manager.RemoveInstance(8101, "8101&&early");
  manager.DestroyWorker(8101);

  // Registered once settings exist: handed over at once, then every second.
  manager.InitWorker(8101, Config(dir.path(), &service));
  // After this drain the worker holds settings, so registering hands them over synchronously.
  DrainRunner();
  manager.RegisterInstance(8101, "8101&&main", instance);
  EXPECT_EQ(1u, instance->applied.size());
  // At 1000 ms between pulls, the instance reaches three hand-outs.
  EXPECT_TRUE(WaitUntil([&] { return instance->applied.size() >= 3; }, 10));
  manager.RemoveInstance(8101, "8101&&main");
  manager.DestroyWorker(8101);
  // No worker is left, so nothing can be posted any more.
  EXPECT_FALSE(manager.PostForTesting([] {}));
}

TEST(SettingsManagerTest, TasksOfAnEarlierWorkerOfTheAidDieOut) {
  TestLogCapture log;
  TestTempDir dir;
  FakeService service;
  SettingsManager& manager = SettingsManager::Get();
  manager.InitWorker(8102, Config(dir.path(), &service));
  DrainRunner();
  const size_t pulls = service.urls.size();
  // A second worker alongside keeps the runner while the first aid is made again.
  FakeService other;
  manager.InitWorker(8103, Config(dir.path(), &other));
  HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The gate holds the runner, so the next pull task queues behind it.
  ASSERT_TRUE(manager.PostForTesting([gate] { ::WaitForSingleObject(gate, 10000); }));
  // The task belongs to the first worker of aid 8102, whose init index is 1.
  manager.SchedulePull(8102, true);  // queued for the first worker
  manager.DestroyWorker(8102);
  // Making the aid again raises its init index to 2, which makes the queued task stale.
  manager.InitWorker(8102, Config(dir.path(), &service));
  ::SetEvent(gate);
  DrainRunner();
  ::CloseHandle(gate);
  // The stale task is logged and dropped instead of pulling.
  EXPECT_TRUE(TestLogCapture::Contains("Ignore aid 8102 last 1 periodical pull setting task. "
                                       "Current worker_init_index: 2"));
  // Only the new worker's own first pull ran.
  EXPECT_EQ(pulls + 1, service.urls.size());
  manager.DestroyWorker(8102);
  manager.DestroyWorker(8103);
}

}  // namespace
}  // namespace veltrin
