// The api_blocklist on its two roads, side by side on the same lists and URLs: the
// automaton (what the settings compile now) and std::regex alone (every pattern on it, held
// to its cost model and budget, as the SDK matched them before). For each list: the time to
// compile it and the memory that takes, then the median time of one call on the calling
// thread at 2,048 and 65,536 characters, then of each of four threads calling at once.
// Then, for std::regex's road, which still takes what the automaton cannot (look-aheads),
// the worst pattern its cost model takes of each construct at 2,048 characters.
// Given a pattern (and a text), times that one on both roads against the text repeated and
// a plain URL.
//   blocklist_bench.exe [pattern [text]]
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "monitor_sdk/settings/api_blocklist_automaton.h"
#include "monitor_sdk/settings/api_pattern_cost.h"

namespace {

using veltrin::ApiBlocklist;

const int kRounds = 9;
// A round lasts about this long, one call at least: std::regex's road takes up to a second
// a call with four threads.
const double kRoundSeconds = 0.02;

struct Road {
  const char* name;
  std::shared_ptr<const ApiBlocklist> (*compile)(const std::vector<std::string>&);
};
const Road kRoads[] = {{"automaton", &veltrin::CompileApiBlocklistAutomaton},
                       {"std::regex", &veltrin::CompileApiBlocklistOnStdRegex}};

// A URL: its head, then its body repeated up to length.
struct Shape {
  std::string head;
  std::string body;
};

std::string Url(const Shape& shape, size_t length) {
  std::string url = shape.head;
  while (url.size() < length) url += shape.body;
  url.resize(length);
  return url;
}

std::string Describe(const Shape& shape) {
  return "\"" + shape.head + "\" then \"" + shape.body + "\" repeated";
}

double CommittedMb() {
  PROCESS_MEMORY_COUNTERS counters = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PagefileUsage / 1048576.0;
}

// The median time of one call on each of threads calling at once, in milliseconds.
std::vector<double> MedianCallMs(const ApiBlocklist& list, const std::string& url, int threads) {
  const double start = Now();
  list.Matches(url);
  const int calls = std::max(1, std::min(20, static_cast<int>(kRoundSeconds / (Now() - start))));
  const int rounds_taken = calls == 1 ? 3 : kRounds;
  std::vector<std::vector<double>> rounds(threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      ++ready;
      while (ready.load() < threads) std::this_thread::yield();
      for (int round = 0; round < rounds_taken; ++round) {
        const double round_start = Now();
        for (int call = 0; call < calls; ++call) list.Matches(url);
        rounds[t].push_back((Now() - round_start) * 1000.0 / calls);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  std::vector<double> medians;
  for (std::vector<double>& own : rounds) {
    std::sort(own.begin(), own.end());
    medians.push_back(own[own.size() / 2]);
  }
  return medians;
}

void TimeList(const char* what, const std::vector<std::string>& patterns,
              const std::vector<Shape>& shapes) {
  for (const Road& road : kRoads) {
    const double memory = CommittedMb();
    const double start = Now();
    std::shared_ptr<const ApiBlocklist> list = road.compile(patterns);
    printf("%s, %s: compiled in %.1f ms, %.1f MB\n", what, road.name, (Now() - start) * 1000.0,
           CommittedMb() - memory);
    for (const Shape& shape : shapes) {
      for (size_t length : {size_t{2048}, size_t{65536}}) {
        const std::string url = Url(shape, length);
        printf("%s, %s, %s at %llu characters: %.4f ms a call\n", what, road.name,
               Describe(shape).c_str(), static_cast<unsigned long long>(length),
               MedianCallMs(*list, url, 1)[0]);
      }
      const std::vector<double> four = MedianCallMs(*list, Url(shape, 2048), 4);
      printf("%s, %s, %s at 2048 characters, four threads at once: %.4f to %.4f ms a call\n",
             what, road.name, Describe(shape).c_str(), *std::min_element(four.begin(), four.end()),
             *std::max_element(four.begin(), four.end()));
    }
  }
}

// Ordinary patterns of eight shapes, each made distinct by a number.
std::vector<std::string> Ordinary(size_t count) {
  std::vector<std::string> patterns;
  for (size_t i = 0; patterns.size() < count; ++i) {
    const std::string n = std::to_string(i / 8);
    const std::string shapes[] = {
        ".*[?&]token" + n + "=.*",          ".*/v" + n + "/[0-9]+/.*",
        ".*/api/v1/users" + n + "/.*\\.json", ".*://[^/]*\\.h" + n + "\\.test/.*",
        "https?://x\\.test/p" + n + "/.*",  ".*\\.ext" + n,
        ".*/static" + n + "/.*\\.(?:png|jpe?g)", "https://x\\.test/exact/" + n};
    patterns.push_back(shapes[i % 8]);
  }
  return patterns;
}

std::vector<std::string> Numbered(const std::string& head, const std::string& tail,
                                  size_t count) {
  std::vector<std::string> patterns;
  for (size_t i = 0; i < count; ++i) patterns.push_back(head + std::to_string(i) + tail);
  return patterns;
}

// The worst pattern std::regex's cost model takes of each construct, against the URL shapes
// that keep it busiest (tools/bench-blocklist.sh once held its bounds to about a
// millisecond a call with these).
struct Case {
  const char* construct;
  std::string pattern;
  std::vector<Shape> shapes;
};

const Shape kPlainUrl = {"https://x.test/", "x"};

std::vector<Case> WorstAdmittedCases() {
  // Three loops, each queuing a match at every character, and the forks that fill the
  // steps left, behind the most optional states taken before a loop.
  const std::string front = "(?:.?){16}.{14}";
  const std::string loops = ".*.*.*(?:|)(?:|)(?:|)";
  // In a look-ahead a 'y' that a plain URL never reaches keeps its match from ending early.
  const std::string ahead = front + ".*.*y(?:|)(?:|)(?:|)(?:|)";
  const std::string largest = "(?:(?:(?:(?:(){16}){27}){1}){1}){1}";
  const std::string largest_ahead = "(?:(?:(){8}){47}){1}";
  return {
      {"optional parts", front + loops, {kPlainUrl, {"", "/"}}},
      {"empty alternatives", "(?:|.){15}.." + loops, {kPlainUrl, {"", "/"}}},
      {"alternation", "(?:.|.|.)*(?:|)(?:|)(?:|)", {kPlainUrl, {"", "abc"}}},
      {"look-ahead", "(?=" + ahead + ")", {kPlainUrl, {"", "y"}}},
      {"negative look-ahead", "(?!" + ahead + ")", {kPlainUrl, {"", "y"}}},
      {"look-ahead over the largest automaton",
       "(?=" + front + largest_ahead + ".*.*y(?:|)(?:|)(?:|)(?:|))", {kPlainUrl, {"", "y"}}},
      {"counts of empty groups", "(?:(){16}){36}" + front + loops, {kPlainUrl}},
      {"the largest automaton", front + largest + loops, {kPlainUrl, {"", "/"}}},
      {"named classes and escapes",
       "(?:[[:alnum:]]?){16}[[:alnum:]]{14}[[:w:]._~%-]*[\\w]*\\S*(?:|)(?:|)(?:|)",
       {{"", "a"}, kPlainUrl}},
      {"a run between loops", ".*ab.*(?:|)(?:|)(?:|)", {{"", "ab"}, {"", "aab"}, kPlainUrl}},
      {"word boundaries", ".*\\b\\b(?:|)(?:|)(?:|)(?:|)(?:|)", {kPlainUrl, {"", "a-"}}},
  };
}

void TimeWorstAdmitted() {
  double worst = 0;
  std::string worst_what;
  for (const Case& c : WorstAdmittedCases()) {
    const std::string refusal = veltrin::AssessApiPattern(c.pattern).refusal;
    if (!refusal.empty()) {
      printf("std::regex road: %s is refused (%s)\n", c.pattern.c_str(), refusal.c_str());
      continue;
    }
    std::shared_ptr<const ApiBlocklist> list = veltrin::CompileApiBlocklistOnStdRegex({c.pattern});
    for (const Shape& shape : c.shapes) {
      const double ms = MedianCallMs(*list, Url(shape, veltrin::kMaxMatchedUrlLength), 1)[0];
      printf("std::regex road, %s: %s against %s: %.3f ms a call\n", c.construct,
             c.pattern.c_str(), Describe(shape).c_str(), ms);
      if (ms > worst) {
        worst = ms;
        worst_what = std::string(c.construct) + " against " + Describe(shape);
      }
    }
  }
  printf("std::regex road, worst construct: %s: %.3f ms a call\n", worst_what.c_str(), worst);
}

}  // namespace

int main(int argc, char** argv) {
  // Through Wine's pipe, a buffered line would wait for the end of the run.
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc > 1) {
    std::vector<Shape> shapes = {kPlainUrl};
    if (argc > 2 && argv[2][0]) shapes.push_back({"", argv[2]});
    TimeList(argv[1], {argv[1]}, shapes);
    return 0;
  }
  const std::vector<Shape> shapes = {{"https://x.test/a?", "b=1&"},
                                     {"https://x.test", "/api/v1/users/7"}};
  TimeList("500 ordinary patterns", Ordinary(500), shapes);
  std::vector<std::string> mixed = Ordinary(20);
  for (const std::string& pattern : Numbered(".*.*.*.*/q", "/", 240)) mixed.push_back(pattern);
  for (const std::string& pattern : Numbered(".*x\\.test/p", "/.*", 240)) mixed.push_back(pattern);
  TimeList("20 ordinary and 480 costly patterns", mixed, shapes);
  TimeList("3000 large patterns", Numbered("name", "(?:(?:(?:(?:(){16}){27}){1}){1}){1}", 3000),
           {shapes[0]});
  TimeList("20000 whole URLs", Numbered("https://x\\.test/", "", 20000), {shapes[0]});
  TimeWorstAdmitted();
  return 0;
}
