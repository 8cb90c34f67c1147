// One blocklist pattern against a URL of 2,048 characters, matched on the calling thread
// as a host's request is: the time of one ShouldMonitorApi call, over several rounds. The
// pattern is the worst the settings take (or the one given); the last line is the median
// per call. The URL is "https://x.test/" then x's, or the text given repeated.
//   blocklist_bench.exe [pattern [text]]
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <json/json.h>

#include "bench/bench_clock.h"
#include "monitor_sdk/settings/settings_service.h"

namespace {

const int kRounds = 9;
const int kCallsPerRound = 20;
const size_t kUrlLength = 2048;

// Three loops, each queuing a match at every character, and the forks that fill the steps
// left, behind the most optional states taken before a loop and as many states after them
// as the attempts they start may step through.
std::string WorstAdmittedPattern() {
  return "(?:.?){16}.{14}.*.*.*(?:|)(?:|)(?:|)";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pattern = argc > 1 ? argv[1] : WorstAdmittedPattern();
  std::string url = argc > 2 && argv[2][0] ? argv[2] : "https://x.test/";
  const std::string text = argc > 2 && argv[2][0] ? argv[2] : "x";
  while (url.size() < kUrlLength) url += text;
  url.resize(kUrlLength);
  veltrin::SettingsService service;
  Json::Value settings;
  Json::Value& network = settings["network_monitor_settings"];
  network["enable_open"] = true;
  network["api_blocklist"][pattern] = 1;
  service.ApplySettings(settings);
  // A pattern the settings refused lets every URL through at once: there is nothing to time.
  if (service.ShouldMonitorApi(url)) {
    printf("blocklist: the pattern was refused or does not match the URL\n");
    return 1;
  }
  printf("pattern %s against a URL of %u characters, %d calls a round\n", pattern.c_str(),
         static_cast<unsigned>(url.size()), kCallsPerRound);
  std::vector<double> per_call_ms;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Now();
    for (int call = 0; call < kCallsPerRound; ++call) service.ShouldMonitorApi(url);
    per_call_ms.push_back((Now() - start) * 1000.0 / kCallsPerRound);
    printf("round %d: %.3f ms a call\n", round + 1, per_call_ms.back());
  }
  std::sort(per_call_ms.begin(), per_call_ms.end());
  printf("%.3f ms\n", per_call_ms[per_call_ms.size() / 2]);
  return 0;
}
