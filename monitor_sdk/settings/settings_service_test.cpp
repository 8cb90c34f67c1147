#include "monitor_sdk/settings/settings_service.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/settings/api_blocklist_automaton.h"
#include "monitor_sdk/settings/api_pattern_cost.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {
namespace {

// The engine a program that logs network requests links.
const bool kAutomatonInUse = (UseApiBlocklistAutomaton(), true);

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
// a thread with a small stack. Most are the automaton's, whose compile and match hold
// their work on the heap, at any nesting or length; the rest stay on std::regex, whose
// compiler recurses per nesting level and whose matcher per look-ahead and repetition: its
// cost model refuses what could exhaust a stack or stall a caller.
TEST(SettingsServiceTest, ApiBlocklistFromTheServiceCannotExhaustTheStack) {
  struct Case {
    std::string pattern;
    const char* refusal;  // the reason logged, or null when the pattern is taken
    std::string blocked;  // a URL it blocks, when taken
  };
  const char* const kTooManyStates = "more than 4096 states in its automaton and look-aheads";
  const char* const kNothingToRepeat = "nothing to repeat";
  const char* const kMovingLookAhead = "a look-ahead that a match may run at many places";
  const Case cases[] = {
      // The automaton's.
      {Repeat("(", 5000) + "a" + Repeat(")", 5000), nullptr, "a"},
      {Repeat("(?:", 2000) + "b" + Repeat(")*", 2000) + "c", nullptr, "bbbc"},
      {"(a|b)*c", nullptr, "ababc"},
      {"(a+)+$", nullptr, Repeat("a", 2000)},
      {"https?://x\\.test/.*", nullptr, "http://x.test/" + Repeat("a", 2000)},
      {".*/api/v1/users/.*", nullptr, "https://x.test/api/v1/users/" + Repeat("/api", 400)},
      {"(?:" + Repeat("x?", 32) + "){30}", nullptr, "x"},
      {"(?:.?){16}.{15}.*.", nullptr, Repeat("y", 300)},
      {"(?:(?:|.){16}){16}.*", nullptr, "x"},
      {"(?:a|aa){128}.*", nullptr, Repeat("a", 128)},
      {Repeat("(?:", 20) + "(?:^^^^^^^^^^^^){100}" + Repeat("){1}", 20) + ".*", nullptr, "abc"},
      {"(?:.?){16}.{14}(?:(?:(?:(?:(){16}){28}){1}){1}){1}.*.*.*(?:|)(?:|)(?:|)", nullptr,
       Repeat("y", 300)},
      {"[[.a.](]" + Repeat(".*", 200), nullptr, "a("},
      {".*.*.*.*", nullptr, "abcd"},
      {".*aaaaaaaa.*", nullptr, Repeat("a", 2000)},
      {"(a?){1000}", nullptr, "aaa"},
      {"[abc]{200}[abc]{200}[abc]{200}", nullptr, Repeat("c", 600)},
      // std::regex's: look-aheads and back-references, which the automaton lacks, and a
      // quantifier on a quantifier or counts past what it takes.
      {"(?=" + Repeat("(", 253) + "a" + Repeat(")", 253) + ")", nullptr, ""},
      {"(?=x)x.*", nullptr, "x"},
      {Repeat("(?=", 127) + "a" + Repeat(")", 127), "a look-ahead inside another", ""},
      {"(?:(?=.).)*", kMovingLookAhead, ""},
      {".*(?!x)", kMovingLookAhead, ""},
      {Repeat("(|.)", 100) + "(?=.*.*)", kMovingLookAhead, ""},
      {"(?!(?:|.){256}.*y)", "more than 16 optional character states before its first loop", ""},
      {"(?=(?:(?:(){8}){60}){1}.*)", kTooManyStates, ""},
      {"(?=.*.*.*.*)", "more than 24 steps at each character of the URL", ""},
      {"(?=" + Repeat("a", 600) + ")", "longer than 512 characters", ""},
      {"((x?){64})*{256}", kNothingToRepeat, ""},
      {"a**", kNothingToRepeat, ""},
      {"a+{2}", kNothingToRepeat, ""},
      {"a*??", kNothingToRepeat, ""},
      {"(a)\\1", "", ""},  // the breadth-first matcher cannot follow a back-reference
      {"(?:x?){20000}", "a count above 256", ""},
      {"(){20000}", "a count above 256", ""},
      {"x{1,99999999999999999999}", "a count above 256", ""},
      {"((x?){100}){100}", "nested counts above 1024 in all", ""},
      {"(((a{8}){8}){8}){8}", "nested counts above 1024 in all", ""},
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

Json::Value BlocklistSettings(const std::vector<std::string>& patterns) {
  Json::Value settings;
  Json::Value& network = settings["network_monitor_settings"];
  network["enable_open"] = true;
  network["api_blocklist"] = Json::Value(Json::objectValue);
  for (const std::string& pattern : patterns) network["api_blocklist"][pattern] = 1;
  return settings;
}

// Each pattern of a table of usual and edge shapes, alone in a list, answers for each URL of
// a pool what std::regex_match with ECMAScript answers: through the automaton where RE2
// holds the pattern, through std::regex where it does not (look-aheads). Patterns
// std::regex refuses are logged and block nothing.
TEST(SettingsServiceTest, ApiBlocklistAnswersAsStdRegexDoes) {
  const std::string nul(1, '\0');
  const std::vector<std::string> patterns = {
      ".*[?&]token=.*", ".*/v[0-9]+/.*", ".*/api/v1/users/.*\\.json", ".*://[^/]*\\.x\\.test/.*",
      "https?://x\\.test/.*", ".*\\d{3}.*", ".*\\bid\\b.*", ".*\\Bd\\B.*", "[a-z]+://[^/?#]+/?",
      ".*\\.(?:png|jpe?g|gif)", ".*(a|ab)(c|bcd)(d*)", "(|a)b.*", "a|", "(?:)", "", "()*a",
      "(a|b)*c", "x*y*z*",
      // '.' and the classes of escapes, against '\n', '\r' and the bytes past ASCII.
      ".", "..", "a.b", "[^\\n]*", "a\\sb", "a\\Sb", "a\\wb", "a\\Wb", "a\\db", "a\\Db",
      "a[^]b", "a[]b|ab", "[\\b]a\\0?", "\\t\\n\\r\\v\\f", "a\\/b\\.c\\-d", "\\a\\e\\z",
      "\\x41\\u0042\\cJ.*", "\\u2028", "\\u00e9.*", "caf\xc3\xa9.*", ".*[\\x80-\\xff].*",
      "[a-]+", "[-a]+", "[\\w-]+", "[a-z-0]+", "[[:alpha:]]+", "[[:digit:][:space:]]+",
      "[^[:alnum:]]*", "[.]", "[\\]]", "[\\\\]", "[\\^]", "]}",
      // Counts, lazy quantifiers, anchors.
      "a{2}", "a{2,}", "a{2,3}b", "a{0}b", "(?:ab){1,2}", "a*?b", "a+?b", "a??b", "a{1,2}?b",
      "^a.*$", "a^b", "a$b", ".*$", "^$",
      // Look-aheads stay on std::regex.
      "(?=.*token).*", "(?!https).*\\.json", "(?=x)x.*",
  };
  const std::vector<std::string> invalid = {
      "(", ")", "a)", "[a", "a{", "a{1", "{1}", "*a", "a|*b", "^*", "(?i)a", "\\", "a{2,1}",
      "[z-a]", "\\x4", "\\u12", "\\c", "(a)\\2", "[\\x01-\\xff]",
  };
  const std::vector<std::string> urls = {
      "", "a", "b", "d", "ab", "aab", "abab", "abc", "abd", "abcd", "abcdd", "ababc", "aaab",
      "aa", "aaa", "abb", "a\nb", "a\rb", "a b", "a\tb", "a_b", "a-b", "a+b", "a1b", "a\x01" "b",
      "\n", "\r", " ", ".", "]", "]}", "\\", "^", "(", "a^b", "a$b", "aez", "a/b.c-d",
      "\t\n\r\v\f", "123", "a123b", "xxyyzz", "ABJ", "ABJxyz", "AB\n",
      "\xe9", "\xe9t\xe9", "caf\xc3\xa9!", "caf\xe9", "\x08" "a", "\x08" "a" + nul, "a" + nul + "b",
      "https://x.test/a?token=1", "https://x.test/a?b=1&token=2", "https://x.test/a?mytoken=3",
      "https://x.test/v12/x", "https://x.test/v/x", "https://x.test/api/v1/users/7.json",
      "https://x.test/api/v1/users/7.jsonx", "https://a.x.test/b", "https://x.test/b",
      "http://x.test/", "ftp://h/", "https://x.test/i.png", "https://x.test/i.jpeg",
      "https://x.test/id/7", "https://x.test/idx", "https://x.test/secret.json",
      "https://x.test/a.json", "x.test/token",
  };
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE("pattern " + pattern);
    TestLogCapture log;
    SettingsService service;
    service.ApplySettings(BlocklistSettings({pattern}));
    const std::regex expected(pattern, std::regex::ECMAScript);
    for (const std::string& url : urls) {
      EXPECT_EQ(!std::regex_match(url, expected), service.ShouldMonitorApi(url)) << "url " << url;
    }
    EXPECT_FALSE(log.Contains("is invalid"));
  }
  for (const std::string& pattern : invalid) {
    SCOPED_TRACE("pattern " + pattern);
    EXPECT_THROW(std::regex(pattern, std::regex::ECMAScript), std::regex_error);
    TestLogCapture log;
    SettingsService service;
    service.ApplySettings(BlocklistSettings({pattern}));
    for (const std::string& url : urls) EXPECT_TRUE(service.ShouldMonitorApi(url)) << url;
    EXPECT_TRUE(log.Contains("api_regex " + pattern + " stays on std::regex: "));
    EXPECT_TRUE(log.Contains("api_regex " + pattern + " is invalid, "));
  }
}

// Ordinary patterns of eight shapes, each with its own URL.
struct OrdinaryPattern {
  std::string pattern;
  std::string blocked;
};
std::vector<OrdinaryPattern> OrdinaryPatterns(size_t count) {
  std::vector<OrdinaryPattern> out;
  for (size_t i = 0; out.size() < count; ++i) {
    const std::string n = std::to_string(i / 8);
    switch (i % 8) {
      case 0: out.push_back({".*[?&]token" + n + "=.*", "https://x.test/a?b=1&token" + n + "=s"}); break;
      case 1: out.push_back({".*/v" + n + "/[0-9]+/.*", "https://x.test/v" + n + "/12/a"}); break;
      case 2: out.push_back({".*/api/v1/users" + n + "/.*\\.json", "https://x.test/api/v1/users" + n + "/7.json"}); break;
      case 3: out.push_back({".*://[^/]*\\.h" + n + "\\.test/.*", "https://a.h" + n + ".test/p"}); break;
      case 4: out.push_back({"https?://x\\.test/p" + n + "/.*", "http://x.test/p" + n + "/q"}); break;
      case 5: out.push_back({".*\\.ext" + n, "https://x.test/f.ext" + n}); break;
      case 6: out.push_back({".*/static" + n + "/.*\\.(?:png|jpe?g)", "https://x.test/static" + n + "/a.jpg"}); break;
      default: out.push_back({"https://x\\.test/exact/" + n, "https://x.test/exact/" + n}); break;
    }
  }
  return out;
}

// Five hundred ordinary patterns are all in force, at any URL length: each blocks its URL,
// also with 65,536 characters of query around its token, and the URLs none names pass.
TEST(SettingsServiceTest, FiveHundredOrdinaryPatternsAreAllInForceAtAnyLength) {
  TestLogCapture log;
  const std::vector<OrdinaryPattern> ordinary = OrdinaryPatterns(500);
  std::vector<std::string> patterns;
  for (const OrdinaryPattern& entry : ordinary) patterns.push_back(entry.pattern);
  SettingsService service;
  service.ApplySettings(BlocklistSettings(patterns));
  for (const OrdinaryPattern& entry : ordinary) {
    EXPECT_FALSE(service.ShouldMonitorApi(entry.blocked)) << entry.pattern;
  }
  const std::string query(65536, 'q');
  EXPECT_FALSE(service.ShouldMonitorApi("https://x.test/a?q=" + query + "&token7=s&r=" + query));
  EXPECT_FALSE(service.ShouldMonitorApi("https://x.test/api/v1/users3/" + query + ".json"));
  EXPECT_TRUE(service.ShouldMonitorApi("https://x.test/a?q=" + query + "&token7x=s"));
  EXPECT_TRUE(service.ShouldMonitorApi("https://x.test/other"));
  EXPECT_TRUE(service.ShouldMonitorApi("https://x.test/exact/7/"));
  EXPECT_FALSE(log.Contains("api_regex"));
  EXPECT_FALSE(log.Contains("api_blocklist:"));
}

// The patterns std::regex keeps (look-aheads) are held to their budget together, in the
// list's order (by name), one line counting those left out; the automaton's patterns
// beside them, costly once or ordinary, are all in force.
TEST(SettingsServiceTest, OnlyWhatStaysOnStdRegexIsHeldToABudget) {
  struct Entry {
    std::string pattern;
    std::string blocked;  // a URL it blocks and no other pattern of its list does
  };
  std::vector<Entry> entries;
  for (int i = 0; i < 478; ++i) {
    const std::string path = "/p" + std::to_string(i) + "/";
    entries.push_back({"(?=h).*x\\.test" + path + ".*", "https://x.test" + path + "a"});
    if (i % 50 == 0) entries.push_back({"(?=h).*.*.*.*" + path, ""});
  }
  // Refused on their own before, or held to the budget: now the automaton's.
  std::vector<Entry> automaton;
  for (int i = 0; i < 240; ++i) {
    const std::string path = "/q" + std::to_string(i) + "/";
    automaton.push_back({".*.*.*.*" + path, "https://x.test" + path});
    automaton.push_back({".*x\\.test" + path + ".*", "https://x.test" + path + "a"});
  }
  for (const OrdinaryPattern& entry : OrdinaryPatterns(20)) {
    automaton.push_back({entry.pattern, entry.blocked});
  }
  TestLogCapture log;
  std::vector<std::string> patterns;
  for (const Entry& entry : entries) patterns.push_back(entry.pattern);
  for (const Entry& entry : automaton) patterns.push_back(entry.pattern);
  SettingsService service;
  service.ApplySettings(BlocklistSettings(patterns));

  for (const Entry& entry : automaton) {
    EXPECT_FALSE(service.ShouldMonitorApi(entry.blocked)) << entry.pattern << " not in force";
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.pattern < b.pattern; });
  uint64_t steps = 0;
  size_t admitted = 0;
  size_t taken = 0;
  const Entry* first_left_out = nullptr;
  for (const Entry& entry : entries) {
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

// The automaton matches a URL whole at any length; std::regex's patterns only up to 2,048
// characters, and a longer URL passes them, which one line says once.
TEST(SettingsServiceTest, LongUrlsAreMatchedWholeByTheAutomaton) {
  TestLogCapture log;
  SettingsService service;
  service.ApplySettings(Parse(R"({"network_monitor_settings":{"enable_open":true,
      "api_blocklist":{"(a+)+$":1,"https://x\\.test/.*":1,"(?=y).*z":1}}})"));
  const std::string long_y = "y" + Repeat("a", 2048) + "z";
  bool answers[8] = {};
  ASSERT_TRUE(RunOnSmallStack(256 << 10, [&] {
    answers[0] = service.ShouldMonitorApi(Repeat("a", 100000) + "!");
    answers[1] = service.ShouldMonitorApi("https://x.test/" + Repeat("a", 100000));
    answers[2] = service.ShouldMonitorApi(Repeat("a", 100000));
    answers[3] = service.ShouldMonitorApi(Repeat("a", 2047) + "!");
    answers[4] = service.ShouldMonitorApi("y" + Repeat("a", 2046) + "z");
    answers[5] = service.ShouldMonitorApi(long_y);
    answers[6] = service.ShouldMonitorApi(long_y + "z");
  }));
  EXPECT_TRUE(answers[0]);
  EXPECT_FALSE(answers[1]);
  EXPECT_FALSE(answers[2]);
  EXPECT_TRUE(answers[3]) << "judged on a prefix";
  EXPECT_FALSE(answers[4]);
  EXPECT_TRUE(answers[5]);
  EXPECT_TRUE(answers[6]);
  EXPECT_EQ(1, log.Count("is over 2048"));
  EXPECT_TRUE(log.Contains("ShouldMonitorApi: a url of 100001 characters is over 2048, the 1 "
                           "patterns outside the automaton are not matched against it"));
}

// The median time of one call of each thread, threads calling at once; in milliseconds.
std::vector<double> MedianCallMs(const SettingsService& service, const std::string& url,
                                 int threads) {
  constexpr int kCalls = 40;
  std::vector<std::vector<double>> times(threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      ++ready;
      while (ready.load() < threads) std::this_thread::yield();
      for (int call = 0; call < kCalls; ++call) {
        LARGE_INTEGER start, end, frequency;
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        service.ShouldMonitorApi(url);
        ::QueryPerformanceCounter(&end);
        times[t].push_back((end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  std::vector<double> medians;
  for (std::vector<double>& own : times) {
    std::sort(own.begin(), own.end());
    medians.push_back(own[own.size() / 2]);
  }
  return medians;
}

// Callers on several threads do not slow each other: each of four at once calls in about
// the time one alone does (a matcher that allocated at every call, under Wine's heap lock,
// took ten to a hundred times longer).
TEST(SettingsServiceTest, CallersOnFourThreadsDoNotSlowEachOther) {
  std::vector<std::string> patterns;
  for (const OrdinaryPattern& entry : OrdinaryPatterns(500)) patterns.push_back(entry.pattern);
  SettingsService service;
  service.ApplySettings(BlocklistSettings(patterns));
  const std::string url = "https://x.test/a?" + Repeat("b=1&", 512);
  MedianCallMs(service, url, 1);  // the automaton's states for this URL, once
  const double alone = MedianCallMs(service, url, 1)[0];
  for (double together : MedianCallMs(service, url, 4)) {
    EXPECT_LT(together, 5 * alone + 2.0) << "one thread alone: " << alone << " ms";
  }
}

size_t CommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PagefileUsage;
}

// Three thousand patterns of many empty groups (each hundreds of states to std::regex's
// compiler) are applied in a bounded time and memory, all in force.
TEST(SettingsServiceTest, ThousandsOfLargePatternsApplyWithinABound) {
  std::vector<std::string> patterns;
  for (int i = 0; i < 3000; ++i) {
    patterns.push_back("name" + std::to_string(i) + "(?:(?:(?:(?:(){16}){27}){1}){1}){1}");
  }
  const Json::Value settings = BlocklistSettings(patterns);
  const size_t before = CommittedBytes();
  const ULONGLONG start = ::GetTickCount64();
  SettingsService service;
  service.ApplySettings(settings);
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  EXPECT_LT(CommittedBytes() - before, size_t{100} << 20);
  EXPECT_FALSE(service.ShouldMonitorApi("name0"));
  EXPECT_FALSE(service.ShouldMonitorApi("name2999"));
  EXPECT_TRUE(service.ShouldMonitorApi("name3000"));
}

// A list whose automaton would pass its memory bound keeps its cheapest patterns, all the
// ordinary ones among them, and one line counts the rest.
TEST(SettingsServiceTest, AListPastTheMemoryBoundKeepsItsCheapestPatterns) {
  TestLogCapture log;
  std::vector<std::string> patterns;
  std::vector<std::string> large;
  for (int i = 0; i < 80; ++i) {
    large.push_back("big" + std::to_string(i) + "(?:[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-){1000}");
    patterns.push_back(large.back());
  }
  const std::vector<OrdinaryPattern> ordinary = OrdinaryPatterns(40);
  for (const OrdinaryPattern& entry : ordinary) patterns.push_back(entry.pattern);
  SettingsService service;
  service.ApplySettings(BlocklistSettings(patterns));
  for (const OrdinaryPattern& entry : ordinary) {
    EXPECT_FALSE(service.ShouldMonitorApi(entry.blocked)) << entry.pattern;
  }
  size_t kept = 0;
  for (int i = 0; i < 80; ++i) {
    kept += service.ShouldMonitorApi("big" + std::to_string(i) + Repeat("0a1b-", 1000)) ? 0 : 1;
  }
  EXPECT_LT(kept, 80u);
  EXPECT_TRUE(log.Contains("api_blocklist: " + std::to_string(80 - kept) +
                           " patterns are left out, the automaton of all 120 would pass " +
                           std::to_string(kApiBlocklistMaxMemory) + " bytes; the " +
                           std::to_string(40 + kept) + " cheapest are in force"));
}

// Memory running out while a list compiles leaves the list in force as it was, and the
// settings around it are taken.
TEST(SettingsServiceTest, MemoryRunningOutKeepsTheListInForce) {
  TestLogCapture log;
  SettingsService service;
  service.ApplySettings(Parse(R"({"network_monitor_settings":{"enable_open":true,
      "api_blocklist":{"https://x\\.test/.*":1}}})"));
  SetApiBlocklistCompiler([](const std::vector<std::string>&) -> std::shared_ptr<const ApiBlocklist> {
    throw std::bad_alloc();
  });
  service.ApplySettings(Parse(R"({"general":{"report_interval":30},
      "network_monitor_settings":{"enable_open":true,"api_blocklist":{".*":1}}})"));
  UseApiBlocklistAutomaton();
  EXPECT_FALSE(service.ShouldMonitorApi("https://x.test/a"));
  EXPECT_TRUE(service.ShouldMonitorApi("https://y.test/a"));
  int32_t interval = 0;
  int64_t size = 0;
  ASSERT_TRUE(service.GetReportConfig(&interval, &size));
  EXPECT_EQ(30, interval);
  EXPECT_TRUE(log.Contains("out of memory"));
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
