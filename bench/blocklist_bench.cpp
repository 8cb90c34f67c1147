// Blocklist patterns against URLs of the longest length matched, on the calling thread as a
// host's request is: the median time of one ShouldMonitorApi call over several rounds. For
// each construct of the grammar, the worst pattern the settings take of it, against the
// URL shapes that keep it busiest: its own characters repeated, near-misses, a plain URL;
// then the worst of them all. Then whole lists as the settings take them, up to their
// budget: those worst patterns, ordinary paths, short loops and whole URLs, hundreds or
// thousands of each; the last line is the slowest list. Given a pattern (and a text), times that one against the text
// repeated and the plain URL, taken or not.
//   blocklist_bench.exe [pattern [text]]
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "bench/bench_clock.h"
#include "monitor_sdk/settings/api_pattern_cost.h"
#include "monitor_sdk/settings/settings_service.h"

namespace {

const int kRounds = 9;
const int kCallsPerRound = 20;

// A URL: its head, then its body repeated up to the longest length matched.
struct Shape {
  std::string head;
  std::string body;
};

struct Case {
  const char* construct;
  std::string pattern;
  std::vector<Shape> shapes;
};

const Shape kPlainUrl = {"https://x.test/", "x"};

// Three loops, each queuing a match at every character, and the forks that fill the steps
// left, behind the most optional states taken before a loop and as many states after them
// as the attempts they start may step through: the same frame in each construct's form.
const char kFront[] = "(?:.?){16}.{14}";
const char kLoops[] = ".*.*.*(?:|)(?:|)(?:|)";
// In a look-ahead a 'y' that a plain URL never reaches keeps its match from ending early.
const char kLookAheadLoops[] = ".*.*y(?:|)(?:|)(?:|)(?:|)";

std::vector<Case> WorstAdmittedCases() {
  const std::string front = kFront;
  const std::string loops = kLoops;
  const std::string ahead = front + kLookAheadLoops;
  // Empty groups, counted, and the copies each count leaves behind: states no walk visits,
  // each allocated by every match in progress and cleared at every character. The largest
  // automata taken, with the front and the loops of the rows above: 4,093 states, and
  // 2,048 in a look-ahead, whose match holds and clears them once more.
  const std::string empty_counts = "(?:(){16}){36}";
  const std::string largest = "(?:(?:(?:(?:(){16}){27}){1}){1}){1}";
  const std::string largest_ahead = "(?:(?:(){8}){47}){1}";
  return {
      {"optional parts", front + loops, {kPlainUrl, {"", "/"}}},
      {"empty alternatives", "(?:|.){15}.." + loops, {kPlainUrl, {"", "/"}}},
      {"alternation", "(?:.|.|.)*(?:|)(?:|)(?:|)", {kPlainUrl, {"", "abc"}}},
      {"look-ahead", "(?=" + ahead + ")", {kPlainUrl, {"", "y"}}},
      {"negative look-ahead", "(?!" + ahead + ")", {kPlainUrl, {"", "y"}}},
      {"look-ahead over the largest automaton",
       "(?=" + front + largest_ahead + kLookAheadLoops + ")", {kPlainUrl, {"", "y"}, {"", "/"}}},
      {"nested counts", "(?:(?:.?){4}){4}.{14}" + loops, {kPlainUrl}},
      {"counts of empty groups", empty_counts + front + loops, {kPlainUrl}},
      {"the largest automaton", front + largest + loops, {kPlainUrl, {"", "/"}}},
      {"classes", "(?:[^/]?){16}[^/]{14}[^/]*[^/]*[^/]*(?:|)(?:|)(?:|)",
       {{"", "a"}, kPlainUrl}},
      {"named classes and escapes",
       "(?:[[:alnum:]]?){16}[[:alnum:]]{14}[[:w:]._~%-]*[\\w]*\\S*(?:|)(?:|)(?:|)",
       {{"", "a"}, kPlainUrl}},
      {"a run that overlaps itself", ".*aa(?:|)(?:|)(?:|)(?:|)(?:|)", {{"", "a"}, {"", "aab"}}},
      {"a run between loops", ".*ab.*(?:|)(?:|)(?:|)", {{"", "ab"}, {"", "aab"}, kPlainUrl}},
      {"an ordinary path", ".*/api/v1/users/.*",
       {{"https://x.test", "/api/v1/users"}, {"https://x.test", "/api/v1/users/"}, kPlainUrl}},
      {"anchors", "^.*.*.*$$(?:|)", {kPlainUrl}},
      {"word boundaries", ".*\\b\\b(?:|)(?:|)(?:|)(?:|)(?:|)", {kPlainUrl, {"", "a-"}}},
  };
}

std::string Url(const Shape& shape) {
  std::string url = shape.head;
  while (url.size() < veltrin::kMaxMatchedUrlLength) url += shape.body;
  url.resize(veltrin::kMaxMatchedUrlLength);
  return url;
}

std::string Describe(const Shape& shape) {
  return "\"" + shape.head + "\" then \"" + shape.body + "\" repeated";
}

// The median time of one call, in milliseconds.
double TimeCalls(const veltrin::SettingsService& service, const std::string& url) {
  std::vector<double> per_call_ms;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    for (int call = 0; call < kCallsPerRound; ++call) service.ShouldMonitorApi(url);
    per_call_ms.push_back((Now() - start) * 1000.0 / kCallsPerRound);
  }
  std::sort(per_call_ms.begin(), per_call_ms.end());
  return per_call_ms[per_call_ms.size() / 2];
}

struct Worst {
  double ms = -1;
  std::string what;
};

// Times the patterns, as one blocklist, against each shape; the worst goes into worst.
Json::Value BlocklistSettings(const std::vector<std::string>& patterns) {
  Json::Value settings;
  Json::Value& network = settings["network_monitor_settings"];
  network["enable_open"] = true;
  for (const std::string& pattern : patterns) network["api_blocklist"][pattern] = 1;
  return settings;
}

void TimeList(const std::string& what, const std::vector<std::string>& patterns,
              const std::vector<Shape>& shapes, Worst* worst) {
  veltrin::SettingsService service;
  service.ApplySettings(BlocklistSettings(patterns));
  for (const Shape& shape : shapes) {
    const double ms = TimeCalls(service, Url(shape));
    printf("%s against %s: %.3f ms a call\n", what.c_str(), Describe(shape).c_str(), ms);
    if (ms > worst->ms) {
      worst->ms = ms;
      worst->what = what + " against " + Describe(shape);
    }
  }
}

void TimePattern(const char* construct, const std::string& pattern,
                 const std::vector<Shape>& shapes, Worst* worst) {
  const uint64_t steps = veltrin::AssessApiPattern(pattern).steps;
  TimeList(std::string(construct) + ": " + pattern + " (" + std::to_string(steps) + " steps)",
           {pattern}, shapes, worst);
}

// The patterns a blocklist of these takes: in the list's order (a JSON object's, by name),
// up to the budget.
std::vector<std::string> TakenUpToBudget(std::vector<std::string> patterns, uint64_t* steps) {
  std::sort(patterns.begin(), patterns.end());
  std::vector<std::string> taken;
  *steps = 0;
  for (const std::string& pattern : patterns) {
    const uint64_t cost = veltrin::AssessApiPattern(pattern).steps;
    if (*steps + cost > veltrin::kMaxApiBlocklistSteps) break;
    *steps += cost;
    taken.push_back(pattern);
  }
  return taken;
}

// count patterns made of the given kinds, each made distinct by empty groups after it.
std::vector<std::string> Distinct(const std::vector<std::string>& kinds, size_t count) {
  std::vector<std::string> patterns;
  for (size_t i = 0; patterns.size() < count; ++i) {
    std::string pattern = kinds[i % kinds.size()];
    for (size_t k = 0; k < i / kinds.size(); ++k) pattern += "(?:)";
    patterns.push_back(pattern);
  }
  return patterns;
}

// count patterns: head, a number, tail.
std::vector<std::string> Numbered(const std::string& head, const std::string& tail,
                                  size_t count) {
  std::vector<std::string> patterns;
  for (size_t i = 0; i < count; ++i) patterns.push_back(head + std::to_string(i) + tail);
  return patterns;
}

// The list timed as the settings take it.
void TimeListAtBudget(const char* what, const std::vector<std::string>& patterns,
                      const std::vector<Shape>& shapes, Worst* worst) {
  uint64_t steps = 0;
  const std::vector<std::string> taken = TakenUpToBudget(patterns, &steps);
  char label[256];
  snprintf(label, sizeof(label), "a list of %llu %s, %llu taken (%llu steps of %llu)",
           static_cast<unsigned long long>(patterns.size()), what,
           static_cast<unsigned long long>(taken.size()), static_cast<unsigned long long>(steps),
           static_cast<unsigned long long>(veltrin::kMaxApiBlocklistSteps));
  // What an instance spends taking the list, once for each settings it is handed.
  const Json::Value settings = BlocklistSettings(patterns);
  veltrin::SettingsService service;
  const double start = Now();
  service.ApplySettings(settings);
  printf("%s: taken in %.1f ms\n", label, (Now() - start) * 1000.0);
  TimeList(label, patterns, shapes, worst);
}

}  // namespace

int main(int argc, char** argv) {
  Worst worst;
  if (argc > 1) {
    const std::string pattern = argv[1];
    const std::string refusal = veltrin::AssessApiPattern(pattern).refusal;
    printf("%s\n", refusal.empty() ? "taken by the settings" : ("refused: " + refusal).c_str());
    std::vector<Shape> shapes = {kPlainUrl};
    if (argc > 2 && argv[2][0]) shapes.push_back({"", argv[2]});
    TimePattern("given", pattern, shapes, &worst);
  } else {
    for (const Case& c : WorstAdmittedCases()) {
      // A refused pattern lets every URL through at once: its time would say nothing.
      const std::string refusal = veltrin::AssessApiPattern(c.pattern).refusal;
      if (!refusal.empty()) {
        printf("blocklist: %s is refused (%s); the table needs the worst pattern taken\n",
               c.pattern.c_str(), refusal.c_str());
        return 1;
      }
      TimePattern(c.construct, c.pattern, c.shapes, &worst);
    }
  }
  printf("worst: %s\n", worst.what.c_str());
  printf("%.3f ms\n", worst.ms);
  if (argc > 1) return 0;

  // Whole lists: the call is the sum of its patterns', on URLs none of them blocks.
  const std::vector<Shape> shapes = {kPlainUrl, {"", "/"}, {"", "y"}, {"", "a"}};
  std::vector<std::string> worst_kinds;
  for (const Case& c : WorstAdmittedCases()) worst_kinds.push_back(c.pattern);
  const std::vector<std::string> ordinary_kinds = {
      ".*foo.*", ".*/api/v1/users/.*", ".*x\\.test/.*", "https://x\\.test/.*",
      ".*\\.png", "https?://[^/]*\\.test/static/.*"};
  Worst list;
  TimeListAtBudget("worst patterns", Distinct(worst_kinds, 500), shapes, &list);
  TimeListAtBudget("ordinary patterns", Distinct(ordinary_kinds, 500), shapes, &list);
  TimeListAtBudget("short loops", Numbered(".*", "", 500), shapes, &list);
  TimeListAtBudget("whole URLs", Numbered("https://x\\.test/", "", 20000), shapes, &list);
  printf("slowest list at its budget: %s\n", list.what.c_str());
  printf("%.3f ms\n", list.ms);
  return 0;
}
