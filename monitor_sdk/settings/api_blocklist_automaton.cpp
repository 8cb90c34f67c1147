#include "monitor_sdk/settings/api_blocklist_automaton.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <regex>
#include <utility>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/settings/api_pattern_cost.h"
#include "monitor_sdk/settings/api_pattern_translation.h"

namespace veltrin {

using veltrin_base::kVltDebug;
using veltrin_base::kVltInfo;
using veltrin_base::kVltWarning;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";

// ECMAScript, as the service writes them. __polynomial selects libstdc++'s breadth-first
// matcher, whose depth does not grow with the URL: the default depth-first one recurses
// once per character (about 2 MB of stack for 2,048 characters against (a|b)*c, past a
// Windows thread's 1 MiB); it refuses back-references, which it cannot follow. nosubs
// drops the capture states, through which that matcher would recurse once per group
// repetition ((){20000} would take 5 MB). A match needs no captures.
constexpr std::regex::flag_type kApiPatternFlags =
    std::regex::ECMAScript | std::regex::nosubs | std::regex_constants::__polynomial;

std::atomic<bool> g_long_url_logged{false};
std::atomic<bool> g_automaton_failure_logged{false};

RE2::Options AutomatonOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(true);
  options.set_never_capture(true);
  options.set_log_errors(false);
  options.set_max_mem(kApiBlocklistMaxMemory);
  return options;
}

// One automaton of texts (RE2's syntax); null when it would pass the memory bound.
std::unique_ptr<RE2::Set> BuildSet(const std::vector<const std::string*>& texts) {
  auto set = std::make_unique<RE2::Set>(AutomatonOptions(), RE2::ANCHOR_BOTH);
  for (const std::string* text : texts) {
    if (set->Add(*text, nullptr) < 0) return nullptr;
  }
  if (!set->Compile()) return nullptr;
  return set;
}

class AutomatonBlocklist : public ApiBlocklist {
 public:
  AutomatonBlocklist(std::unique_ptr<RE2::Set> set, std::vector<std::regex> bounded)
      : set_(std::move(set)), bounded_(std::move(bounded)) {}

  bool Matches(const std::string& url) const override {
    if (set_) {
      RE2::Set::ErrorInfo error{RE2::Set::kNoError};
      try {
        if (set_->Match(url, nullptr, &error)) return true;
      } catch (const std::bad_alloc&) {
        // A new state of the automaton is made as a URL needs it.
        error.kind = RE2::Set::kOutOfMemory;
      }
      if (error.kind != RE2::Set::kNoError && !g_automaton_failure_logged.exchange(true)) {
        VeltrinLog(kVltWarning, kTag,
                   "ShouldMonitorApi: the automaton failed (%d) on a url of %llu characters, "
                   "which is recorded",
                   static_cast<int>(error.kind), static_cast<unsigned long long>(url.size()));
      }
    }
    if (bounded_.empty()) return false;
    if (url.size() > kMaxMatchedUrlLength) {
      if (!g_long_url_logged.exchange(true)) {
        VeltrinLog(kVltInfo, kTag,
                   "ShouldMonitorApi: a url of %llu characters is over %llu, the %llu patterns "
                   "outside the automaton are not matched against it",
                   static_cast<unsigned long long>(url.size()),
                   static_cast<unsigned long long>(kMaxMatchedUrlLength),
                   static_cast<unsigned long long>(bounded_.size()));
      }
      return false;
    }
    try {
      for (const std::regex& expression : bounded_) {
        if (std::regex_match(url, expression)) return true;
      }
    } catch (const std::regex_error& error) {
      VeltrinLog(kVltInfo, kTag, "ShouldMonitorApi: match failed, %s", error.what());
    }
    return false;
  }

 private:
  const std::unique_ptr<RE2::Set> set_;
  const std::vector<std::regex> bounded_;
};

// The automaton of the translated patterns, added to whole (texts, in order). When all of
// them would pass the memory bound, the cheapest (the smallest program alone, then the
// list's order) that fit are kept, and one line counts the rest.
std::unique_ptr<RE2::Set> CompileAutomaton(std::unique_ptr<RE2::Set> whole,
                                           const std::vector<std::string>& texts) {
  if (texts.empty()) return nullptr;
  if (whole->Compile()) return whole;
  whole.reset();

  std::vector<std::pair<int64_t, size_t>> costs;
  for (size_t i = 0; i < texts.size(); ++i) {
    const RE2 alone(texts[i], AutomatonOptions());
    costs.emplace_back(alone.ok() ? alone.ProgramSize() : std::numeric_limits<int64_t>::max(), i);
  }
  std::sort(costs.begin(), costs.end());
  auto cheapest = [&](size_t count) {
    std::vector<const std::string*> kept;
    for (size_t i = 0; i < count; ++i) kept.push_back(&texts[costs[i].second]);
    return kept;
  };
  // The most that fit: none is known to, all are known not to.
  std::unique_ptr<RE2::Set> set;
  size_t fits = 0;
  size_t fails = texts.size();
  while (fails - fits > 1) {
    const size_t middle = fits + (fails - fits) / 2;
    std::unique_ptr<RE2::Set> tried = BuildSet(cheapest(middle));
    if (tried) {
      fits = middle;
      set = std::move(tried);
    } else {
      fails = middle;
    }
  }
  VeltrinLog(kVltInfo, kTag,
             "api_blocklist: %llu patterns are left out, the automaton of all %llu would pass "
             "%llu bytes; the %llu cheapest are in force",
             static_cast<unsigned long long>(texts.size() - fits),
             static_cast<unsigned long long>(texts.size()),
             static_cast<unsigned long long>(kApiBlocklistMaxMemory),
             static_cast<unsigned long long>(fits));
  return set;
}

// The patterns the automaton cannot hold, on std::regex: a pattern whose match could stall
// the calling thread or exhaust its stack, or that does not compile, is logged and left
// out. So is, in the list's order, every pattern past the budget of these: one line counts
// them.
std::vector<std::regex> CompileBounded(const std::vector<const std::string*>& patterns) {
  std::vector<std::regex> compiled;
  uint64_t steps = 0;
  size_t left_out = 0;
  const std::string* first_left_out = nullptr;
  for (const std::string* pattern : patterns) {
    const ApiPatternCost cost = AssessApiPattern(*pattern);
    if (!cost.refusal.empty()) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern->c_str(),
                 cost.refusal.c_str());
      continue;
    }
    if (left_out > 0 || cost.steps > kMaxApiBlocklistSteps - steps) {
      if (left_out++ == 0) first_left_out = pattern;
      continue;
    }
    try {
      compiled.emplace_back(*pattern, kApiPatternFlags);
      steps += cost.steps;
    } catch (const std::regex_error& error) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern->c_str(), error.what());
    }
  }
  if (left_out > 0) {
    VeltrinLog(kVltInfo, kTag,
               "api_blocklist: %llu patterns from %s on are left out, the list would take over "
               "%llu steps a url of %llu characters",
               static_cast<unsigned long long>(left_out), first_left_out->c_str(),
               static_cast<unsigned long long>(kMaxApiBlocklistSteps),
               static_cast<unsigned long long>(kMaxMatchedUrlLength));
  }
  return compiled;
}

}  // namespace

std::shared_ptr<const ApiBlocklist> CompileApiBlocklistAutomaton(
    const std::vector<std::string>& patterns) {
  ApiPatternTranslator translator;
  std::vector<std::string> texts;
  std::vector<const std::string*> bounded;
  auto whole = std::make_unique<RE2::Set>(AutomatonOptions(), RE2::ANCHOR_BOTH);
  for (const std::string& pattern : patterns) {
    std::string text;
    std::string reason;
    if (!translator.Translate(pattern, &text, &reason)) {
      VeltrinLog(kVltDebug, kTag, "api_regex %s stays on std::regex: %s", pattern.c_str(),
                 reason.c_str());
      bounded.push_back(&pattern);
    } else if (whole->Add(text, nullptr) < 0) {
      // RE2 refuses what it cannot hold within its limits (nested counts past 1,000).
      VeltrinLog(kVltDebug, kTag, "api_regex %s stays on std::regex: RE2 refuses it",
                 pattern.c_str());
      bounded.push_back(&pattern);
    } else {
      texts.push_back(std::move(text));
    }
  }
  std::unique_ptr<RE2::Set> set = CompileAutomaton(std::move(whole), texts);
  return std::make_shared<AutomatonBlocklist>(std::move(set), CompileBounded(bounded));
}

std::shared_ptr<const ApiBlocklist> CompileApiBlocklistOnStdRegex(
    const std::vector<std::string>& patterns) {
  std::vector<const std::string*> all;
  for (const std::string& pattern : patterns) all.push_back(&pattern);
  return std::make_shared<AutomatonBlocklist>(nullptr, CompileBounded(all));
}

void UseApiBlocklistAutomaton() { SetApiBlocklistCompiler(&CompileApiBlocklistAutomaton); }

}  // namespace veltrin
