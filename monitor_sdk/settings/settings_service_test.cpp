#include "monitor_sdk/settings/settings_service.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor_sdk/settings/api_pattern_cost.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(ParseJsonText(text, &root)) << text;
  return root;
}

TEST(SettingsServiceTest, DefaultsLetEverythingThroughAndHoldNoReportConfig) {
  SettingsService service;
  int32_t interval = -1;
  int64_t size = -1;
  EXPECT_FALSE(service.GetReportConfig(&interval, &size));
  EXPECT_EQ(-1, interval);
  EXPECT_TRUE(service.ShouldRecordEvent("install_info"));
  for (int level = 0; level < 5; ++level) EXPECT_TRUE(service.ShouldRecordLogLevel(level));
  EXPECT_TRUE(service.ShouldMonitorApi("https://example.test/a"));
  MemoryMatrixConfig matrix;
  EXPECT_FALSE(service.GetMemoryMatrixConfig(&matrix));
  int64_t settings_interval = 0;
  std::map<std::string, MetricConfig> metrics;
  service.GetPerformanceConfig(&settings_interval, &metrics);
  EXPECT_EQ(5000, settings_interval);
  EXPECT_EQ(4u, metrics.size());
}

TEST(SettingsServiceTest, GeneralGivesReportConfig) {
  SettingsService service;
  service.ApplySettings(Parse(R"({"general":{"report_interval":30,"max_report_size":2}})"));
  int32_t interval = 0;
  int64_t size = 0;
  ASSERT_TRUE(service.GetReportConfig(&interval, &size));
  EXPECT_EQ(30, interval);
  EXPECT_EQ(2097152, size);

  // Without "general" the report values stay; the performance record is rebuilt.
  service.ApplySettings(Parse(R"({"settings_conf":{"settings_interval":7}})"));
  ASSERT_TRUE(service.GetReportConfig(&interval, &size));
  EXPECT_EQ(30, interval);
  service.ApplySettings(Parse(R"({})"));
  int64_t settings_interval = 0;
  std::map<std::string, MetricConfig> metrics;
  service.GetPerformanceConfig(&settings_interval, &metrics);
  EXPECT_EQ(1200000, settings_interval);
}

TEST(SettingsServiceTest, ReportIntervalThatWouldSpinOrNeverFireIsNotTaken) {
  struct Case {
    const char* general;
    int32_t interval;
    int64_t size;
  } cases[] = {
      {R"({"report_interval":0,"max_report_size":1})", 45, 1 << 20},
      {R"({"report_interval":-5,"max_report_size":1})", 45, 1 << 20},
      {R"({"report_interval":"30","max_report_size":1})", 45, 1 << 20},
      {R"({"report_interval":30.5})", 45, 0},
      {R"({"report_interval":99999999999999})", 86400, 0},
      {R"({"report_interval":1e300,"max_report_size":9223372036854775807})", 45,
       20 << 20},
      // Held to 20 MB: a batch of that many bytes is read into memory at once.
      {R"({"max_report_size":21})", 45, 20 << 20},
      {R"({"max_report_size":20})", 45, 20 << 20},
      {R"({"max_report_size":4096})", 45, 20 << 20},
      {R"({"max_report_size":-9223372036854775807})", 45, INT64_MIN},
      {R"({"max_report_size":-1})", 45, -(1 << 20)},
  };
  for (const Case& c : cases) {
    SettingsService service;
    service.ApplySettings(Parse(R"({"general":{"report_interval":45}})"));
    service.ApplySettings(Parse(std::string(R"({"general":)") + c.general + "}"));
    int32_t interval = 0;
    int64_t size = 0;
    ASSERT_TRUE(service.GetReportConfig(&interval, &size)) << c.general;
    EXPECT_EQ(c.interval, interval) << c.general;
    EXPECT_EQ(c.size, size) << c.general;
  }
}

TEST(SettingsServiceTest, EventAndLogSwitches) {
  struct Case {
    const char* settings;
    bool install_info;
    bool other_event;
  } event_cases[] = {
      // A present object without enable_open switches recording off as a whole.
      {R"({"custom_event_settings":{"event_blocklist":{"install_info":1}}})", false, false},
      {R"({"custom_event_settings":{"enable_open":true,"event_blocklist":{"install_info":1}}})",
       false, true},
      {R"({"custom_event_settings":{"enable_open":true,"event_blocklist":{"install_info":null}}})",
       true, true},
      {R"({"custom_event_settings":{"enable_open":"yes"}})", false, false},
      {R"({"custom_event_settings":{"enable_open":true,"event_blocklist":["install_info"]}})",
       true, true},
      {R"({"custom_event_settings":7})", true, true},
  };
  for (const auto& c : event_cases) {
    SettingsService service;
    service.ApplySettings(Parse(c.settings));
    EXPECT_EQ(c.install_info, service.ShouldRecordEvent("install_info")) << c.settings;
    EXPECT_EQ(c.other_event, service.ShouldRecordEvent("install_start")) << c.settings;
  }

  SettingsService service;
  service.ApplySettings(Parse(
      R"({"custom_log_settings":{"enable_open":true,
          "log_level_blocklist":{"LOG_DEBUG":1,"LOG_VERBOSE":null}}})"));
  const bool expected[] = {true, false, true, true, true};
  for (int level = 0; level < 5; ++level) {
    EXPECT_EQ(expected[level], service.ShouldRecordLogLevel(level)) << level;
  }
  service.ApplySettings(Parse(R"({"custom_log_settings":{"enable_open":true,
                                  "log_level_blocklist":"LOG_INFO"}})"));
  for (int level = 0; level < 5; ++level) EXPECT_TRUE(service.ShouldRecordLogLevel(level));
}

TEST(SettingsServiceTest, ApiBlocklistMatchesWholeUrlsAndSkipsBrokenPatterns) {
  TestLogCapture log;
  SettingsService service;
  service.ApplySettings(Parse(R"({"network_monitor_settings":{"enable_open":true,
      "api_blocklist":{"example\\.test":1,"([":1,"https://x\\.test/.*":1}}})"));
  EXPECT_TRUE(service.ShouldMonitorApi("https://example.test/a"));
  EXPECT_FALSE(service.ShouldMonitorApi("https://x.test/a/b"));
  EXPECT_TRUE(TestLogCapture::Contains("api_regex ([ is invalid"));

  service.ApplySettings(Parse(R"({"network_monitor_settings":{"api_blocklist":{}}})"));
  EXPECT_FALSE(service.ShouldMonitorApi("https://y.test/"));
}

std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// Runs work on a thread with a stack of stack_bytes, as a host's thread may have. True when
// the work ran to its end: past its stack Windows ends the program, and Wine ends the
// thread alone, silently.
bool RunOnSmallStack(size_t stack_bytes, std::function<void()> work) {
  struct Job {
    std::function<void()> work;
    bool finished = false;
  } job{std::move(work)};
  HANDLE thread = ::CreateThread(
      nullptr, stack_bytes,
      [](void* arg) -> DWORD {
        Job* job = static_cast<Job*>(arg);
        job->work();
        job->finished = true;
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  const bool ended = ::WaitForSingleObject(thread, 120000) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  return ended && job.finished;
}

// Patterns the service may send, each refused at settings time or compiled and matched on
// a thread with a small stack. The deepest recursions found: the compiler's per nesting
// level, the matcher's per look-ahead and repetition, at the longest pattern taken;
// a backtracking pattern against long URLs; repetitions of groups, each a capture without
// nosubs; counted repetitions, which the compiler writes out copy by copy, the term copied
// left behind; stacked quantifiers; and patterns that would keep many states live through
// a long URL or hold many that no walk visits.
TEST(SettingsServiceTest, ApiBlocklistFromTheServiceCannotExhaustTheStack) {
  struct Case {
    std::string pattern;
    const char* refusal;  // the reason logged, or null when the pattern is taken
    std::string blocked;  // a URL it blocks, when taken
  };
  const std::string too_long = Repeat("(", 257) + Repeat(")", 257);
  const char* const kTooManySteps = "more than 24 steps at each character of the URL";
  const char* const kTooManyStates = "more than 4096 states in its automaton and look-aheads";
  const Case cases[] = {
      {Repeat("(", 256) + Repeat(")", 256), nullptr, ""},
      {"(?=" + Repeat("(", 253) + "a" + Repeat(")", 253) + ")", nullptr, ""},
      // Each look-ahead in the chain holds the automaton's worth of memory through the call.
      {Repeat("(?=", 127) + "a" + Repeat(")", 127), "a look-ahead inside another", ""},
      {"(a|b)*c", nullptr, "ababc"},
      {"(a|b)c*", nullptr, "bcc"},
      {"(a+)+$", nullptr, Repeat("a", 2000)},
      {"https://x\\.test/.*", nullptr, "https://x.test/" + Repeat("a", 2000)},
      {"https?://x\\.test/.*", nullptr, "http://x.test/" + Repeat("a", 2000)},
      {"https://.*\\.x/.*", nullptr, "https://a.x/" + Repeat("b", 2000)},
      {".*foo.*", nullptr, "https://x.test/foo/" + Repeat("foo", 600)},
      {".*x\\.test/.*", nullptr, "https://x.test/" + Repeat("a", 2000)},
      {".*/api/v1/users/.*", nullptr, "https://x.test/api/v1/users/" + Repeat("/api", 400)},
      {"[0-9a-f]{32}\\.test", nullptr, Repeat("0", 32) + ".test"},
      {"(?:x?){16}a*?", nullptr, Repeat("x", 16)},
      {"x{2}?b+?", nullptr, "xxb"},
      // A quantifier on a quantifier, which ECMAScript refuses: libstdc++ would copy the
      // whole quantified term at each count.
      {"((x?){64})*{256}", "nothing to repeat", ""},
      {"((x?){64})+{256}", "nothing to repeat", ""},
      {"((x?){64})?{256}", "nothing to repeat", ""},
      {"(a{32})*{32}", "nothing to repeat", ""},
      {"a**", "nothing to repeat", ""},
      {"a+{2}", "nothing to repeat", ""},
      {"a*??", "nothing to repeat", ""},
      // Patterns whose every match would step too many states at each character.
      {"(?:" + Repeat("x?", 32) + "){30}", "more than 16 optional character states before its first loop", ""},
      {"((x?){8}){16}", "more than 16 optional character states before its first loop", ""},
      {"(?:x?){17}", "more than 16 optional character states before its first loop", ""},
      {"(?=x)x.*", nullptr, "x"},
      {"(?:.?){16}.{15}.*.", "more than 512 steps of its attempts before its first loop", ""},
      {"(?:.?){16}.{14}.*.", nullptr, Repeat("y", 300)},
      {"(?:(?=.).)*", "a look-ahead that a match may run at many places", ""},
      {"(?:(?=.).?){32}.*.", "a look-ahead that a match may run at many places", ""},
      {".*(?!x)", "a look-ahead that a match may run at many places", ""},
      // An empty alternative is an optional part, and alternatives of different widths vary
      // where the rest starts as much: a look-ahead after them would run its own match
      // from each of those places, and the states before the first loop are live at each.
      {Repeat("(|.)", 100) + "(?=.*.*)", "a look-ahead that a match may run at many places", ""},
      {Repeat("(|.)", 120) + "(?=.*).*", "a look-ahead that a match may run at many places", ""},
      {Repeat("((a|)|)", 64) + "(?=.*.*)", "a look-ahead that a match may run at many places", ""},
      {Repeat("(?:a|aa)", 60) + "(?=.*.*.*)", "a look-ahead that a match may run at many places", ""},
      // A word boundary matches no character, and "\x41" one.
      {Repeat("(?:\\b|a)", 60) + "(?=.*.*.*)", "a look-ahead that a match may run at many places", ""},
      {Repeat("(?:\\x41|AAA)", 30) + "(?=.*.*.*)", "a look-ahead that a match may run at many places", ""},
      {"(?:|.){256}.*", "more than 16 optional character states before its first loop", ""},
      {"(?:(?:|.){16}){16}.*", "more than 16 optional character states before its first loop", ""},
      {"(?!(?:|.){256}.*y)", "more than 16 optional character states before its first loop", ""},
      {Repeat("(a|)", 17) + ".*", "more than 16 optional character states before its first loop", ""},
      {"(?:a|aa){128}.*", "more than 16 optional character states before its first loop", ""},
      {"(?:|.){16}.*", "more than 512 steps of its attempts before its first loop", ""},
      // Checks match no character, but each is visited where the part before it may end.
      {"(?:.?){16}" + Repeat("^", 32) + ".*",
       "more than 512 steps of its attempts before its first loop", ""},
      // States no walk visits still cost each match: a count leaves the term it copied in
      // the automaton, so one of {1} holds two of it, nested twenty deep twenty-one. A
      // look-ahead's match holds them all once more.
      {Repeat("(?:", 20) + "(?:^^^^^^^^^^^^){100}" + Repeat("){1}", 20) + ".*", kTooManyStates, ""},
      {Repeat("(?:", 61) + "(?:" + Repeat("|", 20) + ")(?:" + Repeat("^", 20) + "){64}" +
           Repeat("){1}", 61) + ".*",
       kTooManyStates, ""},
      {"(?:.?){16}.{14}(?:(?:(?:(?:(){16}){27}){1}){1}){1}.*.*.*(?:|)(?:|)(?:|)", nullptr,
       Repeat("y", 300)},
      {"(?:.?){16}.{14}(?:(?:(?:(?:(){16}){28}){1}){1}){1}.*.*.*(?:|)(?:|)(?:|)", kTooManyStates,
       ""},
      {"(?:(?:(){8}){60}){1}.*", nullptr, "x"},
      {"(?=(?:(?:(){8}){60}){1}.*)", kTooManyStates, ""},
      // The compiler reads "[." to its own ".]", so the class goes on past that ']'.
      {"[[.a.](]" + Repeat(".*", 200), kTooManySteps, ""},
      {".*.*", nullptr, "ab"},
      {".*.*.*", nullptr, "abc"},
      {".*.*.*.*", kTooManySteps, ""},
      {".*.*..", kTooManySteps, ""},
      {"(?:.?){16}.{14}.*.*.*(?:|)(?:|)(?:|)", nullptr, Repeat("y", 300)},
      {".*.*.*(?:|)(?:|)(?:|)(?:|)", kTooManySteps, ""},
      // A run of one repeated character keeps all its states live on a URL of it.
      {".*aa", nullptr, Repeat("a", 2000)},
      {".*aaa", kTooManySteps, ""},
      {".*fo?o", kTooManySteps, ""},  // the optional o leaves the run
      {".*aaaaaaaa.*", kTooManySteps, ""},
      {"(?:.?.?.?.?)*", kTooManySteps, ""},
      {".*(?:.?){3}", kTooManySteps, ""},
      {"(?:a.*){2}", nullptr, "aa"},
      {".{1,}.{1,}", nullptr, "ab"},
      {Repeat("(?:", 100) + "b" + Repeat(")*", 100) + "c", kTooManySteps, ""},
      {too_long, "longer than 512 characters", ""},
      {"(a)\\1", "", ""},  // a back-reference: the breadth-first matcher cannot follow it
      {"(?:x?){20000}", "a count above 256", ""},
      {"(?:a|b){30000}", "a count above 256", ""},
      {"(){20000}", "a count above 256", ""},
      {"(a?){1000}", "a count above 256", ""},
      {"x{1,99999999999999999999}", "a count above 256", ""},
      {"((x?){100}){100}", "nested counts above 1024 in all", ""},
      {"(((a{8}){8}){8}){8}", "nested counts above 1024 in all", ""},
      {"(?:x?x?x?x?x?){256}", "longer than 2048 characters with its counts written out", ""},
      {"[abc]{200}[abc]{200}[abc]{200}", "longer than 2048 characters with its counts written out", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    TestLogCapture log;
    Json::Value settings;
    Json::Value& network = settings["network_monitor_settings"];
    network["enable_open"] = true;
    network["api_blocklist"][c.pattern] = 1;
    bool answers[4] = {};
    SettingsService service;
    ASSERT_TRUE(RunOnSmallStack(256 << 10, [&] {
      service.ApplySettings(settings);
      answers[0] = service.ShouldMonitorApi(Repeat("a", 2048));
      answers[1] = service.ShouldMonitorApi(Repeat("x", 2047) + "!");
      answers[2] = service.ShouldMonitorApi(Repeat("b", 2000) + "c");
      answers[3] = !c.blocked.empty() && service.ShouldMonitorApi(c.blocked);
    }));
    if (c.refusal) {
      EXPECT_TRUE(log.Contains("api_regex " + c.pattern + " is invalid, " + c.refusal));
      EXPECT_TRUE(answers[0] && answers[1] && answers[2]) << "a refused pattern blocked";
    } else {
      EXPECT_FALSE(log.Contains("is invalid"));
      EXPECT_FALSE(answers[3]) << "not blocked: " << c.blocked.substr(0, 40);
    }
  }
}

// The list as a whole is held to a budget at the longest URL matched: in the list's order
// (by name), patterns are taken while their costs fit in it, and one line counts those left
// out. Patterns refused on their own are neither taken nor counted. Twenty ordinary
// patterns fit whole.
TEST(SettingsServiceTest, ApiBlocklistAsAWholeIsHeldToItsBudget) {
  struct Entry {
    std::string pattern;
    std::string blocked;  // a URL it blocks and no other pattern of its list does
  };
  // As found: 478 patterns of about a millisecond each, and a few refused among them.
  std::vector<Entry> several_hundred;
  for (int i = 0; i < 478; ++i) {
    const std::string path = "/p" + std::to_string(i) + "/";
    several_hundred.push_back({".*x\\.test" + path + ".*", "https://x.test" + path + "a"});
    if (i % 50 == 0) several_hundred.push_back({".*.*.*.*" + path, ""});
  }
  std::vector<Entry> twenty = {
      {".*foo.*", "https://a.test/foo"},
      {".*/api/v1/users/.*", "https://a.test/api/v1/users/7"},
      {".*x\\.test/.*", "https://x.test/a"},
      {"https://y\\.test/.*", "https://y.test/a"},
      {".*\\.png", "https://a.test/i.png"},
      {"https?://[^/]*\\.cdn\\.test/.*", "http://a.cdn.test/b"},
  };
  for (int i = 0; twenty.size() < 20; ++i) {
    const std::string host = "h" + std::to_string(i);
    twenty.push_back({".*" + host + "\\.test/.*", "https://" + host + ".test/a"});
    twenty.push_back({".*/api/v" + std::to_string(i + 2) + "/users/.*",
                      "https://a.test/api/v" + std::to_string(i + 2) + "/users/7"});
  }
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool whole;
  } cases[] = {{"several hundred", several_hundred, false}, {"twenty ordinary", twenty, true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestLogCapture log;
    Json::Value settings;
    Json::Value& network = settings["network_monitor_settings"];
    network["enable_open"] = true;
    for (const Entry& entry : c.entries) network["api_blocklist"][entry.pattern] = 1;
    SettingsService service;
    service.ApplySettings(settings);

    std::sort(c.entries.begin(), c.entries.end(),
              [](const Entry& a, const Entry& b) { return a.pattern < b.pattern; });
    uint64_t steps = 0;
    size_t admitted = 0;
    size_t taken = 0;
    const Entry* first_left_out = nullptr;
    for (const Entry& entry : c.entries) {
      const ApiPatternCost cost = AssessApiPattern(entry.pattern);
      if (!cost.refusal.empty()) continue;
      ++admitted;
      if (first_left_out || steps + cost.steps > kMaxApiBlocklistSteps) {
        if (!first_left_out) first_left_out = &entry;
        EXPECT_TRUE(service.ShouldMonitorApi(entry.blocked)) << entry.pattern << " was taken";
        continue;
      }
      steps += cost.steps;
      ++taken;
      EXPECT_FALSE(service.ShouldMonitorApi(entry.blocked)) << entry.pattern << " was left out";
    }
    EXPECT_LE(steps, kMaxApiBlocklistSteps);
    if (c.whole) {
      EXPECT_EQ(c.entries.size(), taken);
      EXPECT_FALSE(log.Contains("api_blocklist:"));
      continue;
    }
    EXPECT_EQ(478u, admitted);
    EXPECT_GE(taken, 20u);
    ASSERT_LT(taken, admitted);
    EXPECT_TRUE(log.Contains("api_blocklist: " + std::to_string(admitted - taken) +
                             " patterns from " + first_left_out->pattern +
                             " on are left out, the list would take over " +
                             std::to_string(kMaxApiBlocklistSteps) +
                             " steps a url of 2048 characters"));
    EXPECT_EQ(1, log.Count("api_blocklist:"));
    EXPECT_EQ(10, log.Count("is invalid, more than 24 steps at each character of the URL"));
  }
}

// A URL is matched whole up to 2,048 characters; a longer one is not matched, so it is
// recorded even where its first part would match.
TEST(SettingsServiceTest, LongUrlsAreMatchedWholeOrRecorded) {
  TestLogCapture log;
  SettingsService service;
  service.ApplySettings(Parse(R"({"network_monitor_settings":{"enable_open":true,
      "api_blocklist":{"(a+)+$":1,"https://x\\.test/.*":1}}})"));
  bool answers[5] = {};
  ASSERT_TRUE(RunOnSmallStack(256 << 10, [&] {
    answers[0] = service.ShouldMonitorApi(Repeat("a", 100000) + "!");
    answers[1] = service.ShouldMonitorApi("https://x.test/" + Repeat("a", 100000));
    answers[2] = service.ShouldMonitorApi(Repeat("a", 2047) + "!");
    answers[3] = service.ShouldMonitorApi(Repeat("a", 2048));
    answers[4] = service.ShouldMonitorApi("https://x.test/" + Repeat("a", 2048 - 15));
  }));
  EXPECT_TRUE(answers[0]);
  EXPECT_TRUE(answers[1]);
  EXPECT_TRUE(answers[2]) << "judged on a prefix";
  EXPECT_FALSE(answers[3]);
  EXPECT_FALSE(answers[4]);
  EXPECT_TRUE(log.Contains("ShouldMonitorApi: a url of 100001 characters is over 2048, not matched and recorded"));
}

TEST(SettingsServiceTest, MemoryMatrixKeepsWhatIsNotGiven) {
  SettingsService service;
  service.ApplySettings(Parse(R"({"exception_modules":{"memory_matrix_settings":
      {"enable_open":true,"max_stack_depth":32,"min_stack_upload":-1,"skip_max_stack_depth":"9"}}})"));
  MemoryMatrixConfig matrix;
  ASSERT_TRUE(service.GetMemoryMatrixConfig(&matrix));
  EXPECT_TRUE(matrix.enable_open);
  EXPECT_EQ(32u, matrix.max_stack_depth);
  EXPECT_EQ(131072u, matrix.min_stack_upload);
  EXPECT_EQ(2u, matrix.skip_max_stack_depth);
  service.ApplySettings(Parse(R"({"exception_modules":{"memory_matrix_settings":{}}})"));
  ASSERT_TRUE(service.GetMemoryMatrixConfig(&matrix));
  EXPECT_TRUE(matrix.enable_open);
}

TEST(SettingsServiceTest, PerformanceConf) {
  const PerformanceConfig config = ApplyPerformanceConf(
      Parse(R"({"settings_conf":{"settings_interval":300},
                "performance_conf":{"cpu":{"upload_interval":20,"collect_interval":5},
                                    "disk_io":{"upload_interval":15,"enable":false},
                                    "disk_info":{"upload_interval":1,"aggregate_interval":1e30}}})"),
      5000);
  EXPECT_EQ(300000, config.settings_interval_ms);
  EXPECT_EQ(10000, config.metrics.at("cpu_metrics").upload_interval_ms);
  EXPECT_EQ(5000, config.metrics.at("cpu_metrics").collect_interval_ms);
  EXPECT_EQ(15000, config.metrics.at("disk_io_metrics").upload_interval_ms);
  EXPECT_FALSE(config.metrics.at("disk_io_metrics").enable);
  EXPECT_EQ(1000, config.metrics.at("disk_capacity_metrics").upload_interval_ms);
  EXPECT_EQ(100000, config.metrics.at("disk_capacity_metrics").aggregate_interval_ms);
  EXPECT_EQ(30000, config.metrics.at("process_memory_metrics").collect_interval_ms);

  EXPECT_EQ(7000, ApplyPerformanceConf(Parse(R"({"settings_conf":{"settings_interval":0}})"), 7000)
                      .settings_interval_ms);
  EXPECT_EQ(86400000,
            ApplyPerformanceConf(Parse(R"({"settings_conf":{"settings_interval":4e15}})"), 7000)
                .settings_interval_ms);
}

}  // namespace
}  // namespace veltrin
