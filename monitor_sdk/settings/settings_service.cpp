#include "monitor_sdk/settings/settings_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {

using veltrin_base::kVltInfo;
using veltrin_base::VeltrinLog;

namespace {

constexpr char kTag[] = "vlt_settings";
// The server's intervals are seconds; a wrong one must neither make a loop spin nor wait
// for ever.
constexpr int64_t kMaxIntervalSeconds = 86400;
// A batch is read whole into memory, its records and then its body, so the size that the
// service asks for (5 MB unless it says otherwise) is held to this.
constexpr int64_t kMaxReportSizeBytes = int64_t{20} << 20;

// libstdc++ compiles a pattern by recursion, once per term and per nesting level (up to
// about 270 bytes of stack a character), and walks the automaton's chains of empty moves
// by recursion, one level per state. A counted repetition is compiled as that many copies
// of its sub-pattern, so the length alone bounds neither: a pattern is taken when it is at
// most kMaxApiPatternLength characters, no count is above kMaxRepeatCount, no nesting of
// counts multiplies above kMaxRepeatProduct and the pattern, with every count written out,
// is at most kMaxExpandedPatternLength characters. Within these the compile and the
// deepest walk (about 1,000 states; some 12,000 fit in 256 KiB) stay far inside a 256 KiB
// thread stack.
constexpr size_t kMaxApiPatternLength = 512;
constexpr uint64_t kMaxRepeatCount = 256;
constexpr uint64_t kMaxRepeatProduct = 1024;
constexpr uint64_t kMaxExpandedPatternLength = 2048;
// The breadth-first matcher visits every state a URL can keep live at every character of
// the URL, and queues each character state that matches, with an allocation and a copy
// that cost about five visits (kQueuedMatchSteps, as timed): a match costs about the URL's
// length times those steps. After the first loop, each loop, each alternative's fork, each
// optional part and each character state may be live at every character (a character
// state: a visit and a queued match), except along a run of plain characters, whose states
// are live together only where its prefixes overlap the URL (LiteralRunSteps).
// Optional states before that loop are live only near the URL's start, but each starts an
// attempt of its own through every state up to the loop. A look-ahead is a match of its own
// wherever it is reached. These bounds hold the worst pattern they take to about a
// millisecond a call at 2,048 characters (tools/bench-blocklist.sh).
constexpr uint64_t kQueuedMatchSteps = 5;
constexpr uint64_t kMaxStepsPerCharacter = 24;
constexpr uint64_t kMaxFrontOptionalStates = 16;
constexpr uint64_t kMaxFrontSteps = 512;
// A longer URL is not matched (the request is recorded): the time of a match grows with
// the URL's length times the automaton's size, and it is spent on the host's thread.
constexpr size_t kMaxMatchedUrlLength = 2048;
// ECMAScript, as the service writes them. __polynomial selects libstdc++'s breadth-first
// matcher, whose depth does not grow with the URL: the default depth-first one recurses
// once per character (about 2 MB of stack for 2,048 characters against (a|b)*c, past a
// Windows thread's 1 MiB); it refuses back-references, which it cannot follow. nosubs
// drops the capture states, through which that matcher would recurse once per group
// repetition ((){20000} would take 5 MB). A match needs no captures.
constexpr std::regex::flag_type kApiPatternFlags =
    std::regex::ECMAScript | std::regex::nosubs | std::regex_constants::__polynomial;

std::atomic<bool> g_long_url_logged{false};

const char* const kLogLevelNames[] = {"LOG_VERBOSE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN",
                                      "LOG_ERROR"};

struct MetricGroup {
  const char* setting;
  const char* metric;
};
const MetricGroup kMetricGroups[] = {{"cpu", "cpu_metrics"},
                                     {"process_memory", "process_memory_metrics"},
                                     {"disk_io", "disk_io_metrics"},
                                     {"disk_info", "disk_capacity_metrics"}};

int64_t UploadIntervalMs(int64_t seconds) {
  switch (seconds) {
    case 1: return 1000;
    case 15: return 15000;
    case 30: return 30000;
    default: return 10000;
  }
}

MetricConfig ReadMetric(const Json::Value* entry) {
  MetricConfig metric;
  if (!entry) return metric;
  metric.enable = ReadBool(*entry, "enable").value_or(true);
  metric.collect_interval_ms = SaturatingMultiply(ReadInt64(*entry, "collect_interval").value_or(30), 1000);
  metric.aggregate_interval_ms =
      SaturatingMultiply(ReadInt64(*entry, "aggregate_interval").value_or(100), 1000);
  metric.upload_interval_ms = UploadIntervalMs(ReadInt64(*entry, "upload_interval").value_or(10));
  return metric;
}

// Megabytes to bytes, held at the int64 limits.
int64_t MegabytesToBytes(int64_t megabytes) { return SaturatingMultiply(megabytes, 1 << 20); }

// A count {n}, {n,m} or {n,} starting at text[at]; end: the index after it. A number past
// 2^30 reads as 2^30, enough to refuse it.
struct Count {
  uint64_t low = 0;
  uint64_t high = 0;
  bool unbounded = false;
  // The copies of its term it compiles to; unbounded: the copies, then a loop on the last.
  uint64_t copies() const { return std::max<uint64_t>({low, unbounded ? low + 1 : high, 1}); }
};

bool ReadCount(const std::string& text, size_t at, Count* count, size_t* end) {
  auto number = [&](size_t* i, uint64_t* value) {
    const size_t start = *i;
    *value = 0;
    for (; *i < text.size() && text[*i] >= '0' && text[*i] <= '9'; ++*i) {
      *value = std::min<uint64_t>(*value * 10 + static_cast<uint64_t>(text[*i] - '0'), 1u << 30);
    }
    return *i > start;
  };
  size_t i = at + 1;
  if (!number(&i, &count->low)) return false;
  count->high = count->low;
  count->unbounded = false;
  if (i < text.size() && text[i] == ',') {
    ++i;
    count->unbounded = !number(&i, &count->high);
  }
  if (i >= text.size() || text[i] != '}') return false;
  *end = i + 1;
  return true;
}

// The steps a run of plain characters after a loop takes at each character of the URL, on
// average over the worst URL. Read so far, the URL ends with some prefix of the run; the
// states live are the run's first one and the prefix's borders (a chain as deep as the run
// overlaps itself), each visited; those that match the next character are queued. A state
// of the run's prefix automaton is a prefix, each character a step whose cost is that; the
// worst mean over a cycle of the automaton (Karp) is what a long URL can keep paying.
uint64_t LiteralRunSteps(const std::string& run) {
  const size_t n = run.size();
  if (n == 0) return 0;
  std::vector<size_t> border(n + 1, 0);  // of each prefix, by its length
  for (size_t i = 1, k = 0; i < n; ++i) {
    while (k > 0 && run[i] != run[k]) k = border[k];
    if (run[i] == run[k]) ++k;
    border[i + 1] = k;
  }
  std::vector<uint64_t> depth(n + 1, 0);  // of each prefix's chain of borders
  for (size_t k = 1; k <= n; ++k) depth[k] = 1 + depth[border[k]];
  // From each prefix read, the prefixes one more character reaches: the longest live state
  // that matches it, one per character; any other character goes back to the empty one.
  struct Step {
    size_t read;
    size_t reached;
    uint64_t cost;
  };
  std::vector<Step> steps;
  for (size_t read = 0; read <= n; ++read) {
    const uint64_t visited = 1 + depth[read] - (read == n ? 1 : 0);
    steps.push_back({read, 0, visited});
    std::array<bool, 256> seen{};
    for (size_t k = read == n ? border[n] : read;; k = border[k]) {
      bool& letter = seen[static_cast<unsigned char>(run[k])];
      if (!letter) steps.push_back({read, k + 1, visited + kQueuedMatchSteps * depth[k + 1]});
      letter = true;
      if (k == 0) break;
    }
  }
  // most[k][v]: the most k characters ending at prefix v cost, from any prefix.
  const size_t states = n + 1;
  std::vector<std::vector<uint64_t>> most(states + 1, std::vector<uint64_t>(states, 0));
  for (size_t k = 0; k < states; ++k) {
    for (const Step& step : steps) {
      uint64_t& to = most[k + 1][step.reached];
      to = std::max(to, most[k][step.read] + step.cost);
    }
  }
  double worst = 0;
  for (size_t v = 0; v < states; ++v) {
    double least = std::numeric_limits<double>::max();
    for (size_t k = 0; k < states; ++k) {
      least = std::min(least, static_cast<double>(most[states][v] - most[k][v]) / (states - k));
    }
    worst = std::max(worst, least);
  }
  return static_cast<uint64_t>(std::ceil(worst - 1e-9));
}

// A character that matches itself alone: a plain one, or a backslash before a punctuation
// mark. text[at] starts it; length: its characters.
bool IsPlainCharacter(const std::string& text, size_t at, size_t* length) {
  static const std::string kSpecial = ".[](){}|*+?^$";
  const char c = text[at];
  if (c == '\\') {
    if (at + 1 >= text.size()) return false;
    const unsigned char next = static_cast<unsigned char>(text[at + 1]);
    *length = 2;
    return next < 0x80 && !std::isalnum(next);
  }
  *length = 1;
  return kSpecial.find(c) == std::string::npos;
}

// Why the automaton of a pattern would be too large or too slow to match, or empty when it
// is bounded (see the limits above). Each character counts one, a counted repetition its
// sub-pattern that many times; a pattern that does not parse is left to the compiler.
std::string OversizeReason(const std::string& pattern) {
  struct Term {
    uint64_t length = 0;
    uint64_t product = 1;  // of the counts around its deepest part
    uint64_t atoms = 0;    // states that match a character
    uint64_t live = 0;     // of them, those a URL may keep live at every character
    uint64_t front = 0;    // optional ones before the first loop
    uint64_t steps = 0;    // the most the matcher takes at one character of the URL
    uint64_t full_steps = 0;  // the same were every state of it live
    bool plain = false;    // a character of the run that goes on
    bool has_loop = false;
    bool has_look_ahead = false;

    void Add(const Term& other) {
      length += other.length;
      product = std::max(product, other.product);
      atoms += other.atoms;
      live += other.live;
      front += other.front;
      steps += other.steps;
      full_steps += other.full_steps;
      has_loop = has_loop || other.has_loop;
      has_look_ahead = has_look_ahead || other.has_look_ahead;
    }
    void Remove(const Term& other) {
      length -= other.length;
      atoms -= other.atoms;
      live -= other.live;
      front -= other.front;
      steps -= other.steps;
      full_steps -= other.full_steps;
    }
  };
  struct Group {
    Term whole;
    Term last;  // the term a quantifier would repeat
    bool has_last = false;
    // The last term carries a quantifier already (and its lazy '?', once taken).
    bool quantified = false;
    bool lazy = false;
  };
  std::vector<Group> groups(1);
  // Every state after a loop may be live at every character of the URL, as those of the
  // loop are: a new attempt starts there at each one.
  bool after_loop = false;
  // The plain characters after a loop read last, costed together once the run ends.
  std::string run;
  auto end_run = [&]() {
    groups.back().whole.steps += LiteralRunSteps(run);
    run.clear();
  };
  auto add = [&](Term term) {
    Group& group = groups.back();
    group.whole.Add(term);
    group.last = term;
    group.has_last = true;
    group.quantified = false;
    group.lazy = false;
  };
  // A state that matches a character: a visit and, when it matches, a queued step.
  auto atom = [&](uint64_t length) {
    Term term;
    term.length = length;
    term.atoms = 1;
    term.live = after_loop ? 1 : 0;
    term.full_steps = 1 + kQueuedMatchSteps;
    term.steps = after_loop ? term.full_steps : 0;
    return term;
  };
  // A fork or a check that matches nothing: a visit.
  auto empty_move = [&](Term term) {
    term.full_steps = 1;
    term.steps = after_loop ? 1 : 0;
    return term;
  };
  // The last term of the current group becomes |changed|.
  auto requantify = [&](const Term& changed) {
    Group& group = groups.back();
    group.whole.Remove(group.last);
    group.whole.Add(changed);
    group.last = changed;
    group.quantified = true;
  };
  auto looped = [&](Term term) {
    term.live = term.atoms;
    term.full_steps += 1;
    term.steps = term.full_steps;
    term.has_loop = true;
    after_loop = true;
    return term;
  };
  // ECMAScript refuses a quantifier on a quantifier; libstdc++ takes it and compiles each
  // count of the outer one as a copy of the whole quantified term, which no cost above sees.
  const std::string kStacked = "nothing to repeat";
  // The matcher runs a look-ahead as a match of its own, over the rest of the URL, wherever
  // a state reaches it: it is taken only where it runs once, ahead of any optional part.
  const std::string kLookAhead = "a look-ahead that a match may run at many places";
  bool varied = false;  // a quantifier or a count came before
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Count count;
    size_t end = 0;
    size_t plain_length = 0;
    const bool quantifier = (c == '*' || c == '+' || c == '?' || c == '{') && groups.back().has_last;
    if (quantifier && groups.back().last.plain) {
      // The quantified character leaves the run: it is costed as any character.
      Term& last = groups.back().last;
      if (!run.empty()) run.pop_back();
      last.plain = false;
      last.steps = last.full_steps;
      groups.back().whole.steps += last.steps;
    }
    const bool plain = after_loop && IsPlainCharacter(pattern, i, &plain_length);
    if (!plain) end_run();
    if (plain) {
      run += pattern[i + plain_length - 1];
      Term term = atom(plain_length);
      term.steps = 0;
      term.plain = true;
      add(term);
      i += plain_length - 1;
    } else if (c == '\\') {
      const size_t length = std::min<size_t>(2, pattern.size() - i);
      i += length - 1;
      add(atom(length));
    } else if (c == '[') {
      size_t close = i + 1;
      while (close < pattern.size() && pattern[close] != ']') close += pattern[close] == '\\' ? 2 : 1;
      close = std::min(close, pattern.size() - 1);
      add(atom(close - i + 1));
      i = close;
    } else if (c == '(') {
      groups.emplace_back();
      groups.back().whole.length = 1;
      // "(?:", "(?=", "(?!": the marks match no character.
      if (i + 2 < pattern.size() && pattern[i + 1] == '?' &&
          (pattern[i + 2] == ':' || pattern[i + 2] == '=' || pattern[i + 2] == '!')) {
        groups.back().whole.length = 3;
        if (pattern[i + 2] != ':') {
          if (varied) return kLookAhead;
          groups.back().whole.has_look_ahead = true;
        }
        i += 2;
      }
    } else if (c == ')' && groups.size() > 1) {
      Term inner = groups.back().whole;
      groups.pop_back();
      inner.length += 1;
      add(inner);
    } else if (c == '|') {
      // Matches nothing, but the matcher visits its fork.
      Term fork = atom(1);
      add(empty_move(fork));
    } else if (c == '^' || c == '$') {
      Term zero_width;
      zero_width.length = 1;
      add(empty_move(zero_width));
    } else if ((c == '*' || c == '+' || c == '?') && groups.back().has_last) {
      Group& group = groups.back();
      if (group.quantified) {
        if (c != '?' || group.lazy) return kStacked;
        group.lazy = true;
        group.whole.length += 1;
        continue;
      }
      Term term = group.last;
      if (term.has_look_ahead) return kLookAhead;
      varied = true;
      term.length += 1;
      if (c != '?') {
        term = looped(term);
      } else {
        term.full_steps += 1;
        if (after_loop) term.steps += 1;
        if (!after_loop) term.front = term.atoms - term.live;
      }
      requantify(term);
    } else if (c == '{' && groups.back().has_last && ReadCount(pattern, i, &count, &end)) {
      if (groups.back().quantified) return kStacked;
      const uint64_t copies = count.copies();
      if (copies > kMaxRepeatCount) {
        return "a count above " + std::to_string(kMaxRepeatCount);
      }
      const Term one = groups.back().last;
      if (copies > 1 || count.low != count.high) {
        if (one.has_look_ahead) return kLookAhead;
        varied = true;
      }
      const uint64_t product = one.product * copies;
      if (product > kMaxRepeatProduct) {
        return "nested counts above " + std::to_string(kMaxRepeatProduct) + " in all";
      }
      Term term;
      term.length = one.length * copies + (end - i);
      term.product = product;
      term.atoms = one.atoms * copies;
      // A copy after one that holds a loop is after a loop as a whole.
      term.live = one.live + (one.has_loop ? one.atoms : one.live) * (copies - 1);
      term.front = one.front * copies;
      const uint64_t later_steps = one.has_loop ? one.full_steps : one.steps;
      term.steps = one.steps + later_steps * (copies - 1);
      term.full_steps = one.full_steps * copies;
      term.has_loop = one.has_loop;
      term.has_look_ahead = one.has_look_ahead;
      if (!count.unbounded && count.high > count.low) {
        // Each optional copy is entered through a fork.
        term.full_steps += count.high - count.low;
        if (after_loop) term.steps += count.high - count.low;
        if (!after_loop) term.front += (one.atoms - one.live) * (count.high - count.low);
      }
      if (count.unbounded) {
        // The last copy is the loop: all of it live, and its fork.
        term.live += one.atoms - one.live;
        term.steps += one.full_steps + 1 - (copies > 1 ? later_steps : one.steps);
        term.full_steps += 1;
        term.has_loop = true;
        after_loop = true;
      }
      requantify(term);
      i = end - 1;
    } else {
      add(atom(1));
    }
    if (groups.back().whole.length > kMaxExpandedPatternLength) {
      return "longer than " + std::to_string(kMaxExpandedPatternLength) +
             " characters with its counts written out";
    }
  }
  end_run();
  const Term& whole = groups.front().whole;
  if (whole.steps > kMaxStepsPerCharacter) {
    return "more than " + std::to_string(kMaxStepsPerCharacter) +
           " steps at each character of the URL";
  }
  if (whole.front > kMaxFrontOptionalStates) {
    return "more than " + std::to_string(kMaxFrontOptionalStates) +
           " optional character states before its first loop";
  }
  if ((whole.front + 1) * (whole.atoms - whole.live) > kMaxFrontSteps) {
    return "more than " + std::to_string(kMaxFrontSteps) +
           " steps of its attempts before its first loop";
  }
  return std::string();
}

// A pattern that is too long, too large once compiled or does not compile is logged and
// left out.
std::shared_ptr<const std::vector<std::regex>> CompileApiBlocklist(
    const std::vector<std::string>& patterns) {
  auto compiled = std::make_shared<std::vector<std::regex>>();
  for (const std::string& pattern : patterns) {
    std::string refusal;
    if (pattern.size() > kMaxApiPatternLength) {
      refusal = "longer than " + std::to_string(kMaxApiPatternLength) + " characters";
    } else {
      refusal = OversizeReason(pattern);
    }
    if (!refusal.empty()) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern.c_str(), refusal.c_str());
      continue;
    }
    try {
      compiled->emplace_back(pattern, kApiPatternFlags);
    } catch (const std::regex_error& error) {
      VeltrinLog(kVltInfo, kTag, "api_regex %s is invalid, %s", pattern.c_str(), error.what());
    }
  }
  return compiled;
}

}  // namespace

PerformanceConfig ApplyPerformanceConf(const Json::Value& settings,
                                       int64_t previous_settings_interval_ms) {
  PerformanceConfig config;
  const Json::Value* conf = FindObject(settings, "settings_conf");
  const int64_t seconds = conf ? ReadInt64(*conf, "settings_interval").value_or(1200) : 1200;
  config.settings_interval_ms =
      seconds > 0 ? std::min(seconds, kMaxIntervalSeconds) * 1000 : previous_settings_interval_ms;
  const Json::Value* performance = FindObject(settings, "performance_conf");
  for (const MetricGroup& group : kMetricGroups) {
    config.metrics[group.metric] =
        ReadMetric(performance ? FindObject(*performance, group.setting) : nullptr);
  }
  return config;
}

SettingsService::SettingsService() {
  for (const MetricGroup& group : kMetricGroups) performance_.metrics[group.metric] = MetricConfig();
}

void SettingsService::ApplySettings(const Json::Value& settings) {
  if (const Json::Value* general = FindObject(settings, "general")) _ApplyGeneral(*general);
  if (const Json::Value* events = FindObject(settings, "custom_event_settings")) {
    _ApplyEventSettings(*events);
  }
  if (const Json::Value* logs = FindObject(settings, "custom_log_settings")) {
    _ApplyLogSettings(*logs);
  }
  if (const Json::Value* network = FindObject(settings, "network_monitor_settings")) {
    _ApplyNetworkSettings(*network);
  }
  if (const Json::Value* modules = FindObject(settings, "exception_modules")) {
    if (const Json::Value* matrix = FindObject(*modules, "memory_matrix_settings")) {
      _ApplyMemoryMatrix(*matrix);
    }
  }
  ExclusiveLockGuard hold(lock_);
  performance_ = ApplyPerformanceConf(settings, performance_.settings_interval_ms);
}

void SettingsService::_ApplyGeneral(const Json::Value& general) {
  const std::optional<int64_t> interval = ReadInt64(general, "report_interval");
  const int64_t megabytes = ReadInt64(general, "max_report_size").value_or(0);
  ExclusiveLockGuard hold(lock_);
  // A missing or non-positive interval would switch periodic uploads off or make them
  // spin; the previous one stays.
  if (interval && *interval > 0) {
    report_interval_s_ = static_cast<int32_t>(std::min(*interval, kMaxIntervalSeconds));
  }
  max_report_size_ = std::min(MegabytesToBytes(megabytes), kMaxReportSizeBytes);
  general_received_ = true;
}

void SettingsService::_ApplyEventSettings(const Json::Value& events) {
  const bool enabled = ReadBool(events, "enable_open").value_or(false);
  const Json::Value* blocklist = FindObject(events, "event_blocklist");
  ExclusiveLockGuard hold(lock_);
  event_enabled_ = enabled;
  event_blocklist_ = blocklist ? *blocklist : Json::Value();
}

void SettingsService::_ApplyLogSettings(const Json::Value& logs) {
  const bool enabled = ReadBool(logs, "enable_open").value_or(false);
  std::set<int> blocked;
  if (const Json::Value* blocklist = FindObject(logs, "log_level_blocklist")) {
    for (int level = 0; level < 5; ++level) {
      if (FindMember(*blocklist, kLogLevelNames[level])) blocked.insert(level);
    }
  }
  ExclusiveLockGuard hold(lock_);
  log_enabled_ = enabled;
  blocked_log_levels_ = std::move(blocked);
}

void SettingsService::_ApplyNetworkSettings(const Json::Value& network) {
  const bool enabled = ReadBool(network, "enable_open").value_or(false);
  std::vector<std::string> patterns;
  if (const Json::Value* blocklist = FindObject(network, "api_blocklist")) {
    patterns = blocklist->getMemberNames();
  }
  std::shared_ptr<const std::vector<std::regex>> compiled = CompileApiBlocklist(patterns);
  ExclusiveLockGuard hold(lock_);
  network_enabled_ = enabled;
  api_blocklist_ = std::move(compiled);
}

void SettingsService::_ApplyMemoryMatrix(const Json::Value& matrix) {
  ExclusiveLockGuard hold(lock_);
  if (auto value = ReadBool(matrix, "enable_open")) memory_matrix_.enable_open = *value;
  if (auto value = ReadUInt64(matrix, "min_stack_upload")) memory_matrix_.min_stack_upload = *value;
  if (auto value = ReadUInt64(matrix, "max_stack_depth")) memory_matrix_.max_stack_depth = *value;
  if (auto value = ReadUInt64(matrix, "skip_max_stack_depth")) {
    memory_matrix_.skip_max_stack_depth = *value;
  }
  if (auto value = ReadUInt64(matrix, "skip_min_malloc_size")) {
    memory_matrix_.skip_min_malloc_size = *value;
  }
  memory_matrix_received_ = true;
}

bool SettingsService::GetReportConfig(int32_t* report_interval_s,
                                      int64_t* max_report_size) const {
  SharedLockGuard hold(lock_);
  if (!general_received_) return false;
  *report_interval_s = report_interval_s_;
  *max_report_size = max_report_size_;
  return true;
}

bool SettingsService::ShouldRecordEvent(const std::string& event_name) const {
  SharedLockGuard hold(lock_);
  if (!event_enabled_) return false;
  return FindMember(event_blocklist_, event_name.c_str()) == nullptr;
}

bool SettingsService::ShouldRecordLogLevel(int level) const {
  SharedLockGuard hold(lock_);
  return log_enabled_ && blocked_log_levels_.count(level) == 0;
}

bool SettingsService::ShouldMonitorApi(const std::string& url) const {
  std::shared_ptr<const std::vector<std::regex>> patterns;
  {
    SharedLockGuard hold(lock_);
    if (!network_enabled_) return false;
    patterns = api_blocklist_;
  }
  if (!patterns || patterns->empty()) return true;
  if (url.size() > kMaxMatchedUrlLength) {
    if (!g_long_url_logged.exchange(true)) {
      VeltrinLog(kVltInfo, kTag, "ShouldMonitorApi: a url of %llu characters is over %llu, not matched and recorded",
                 static_cast<unsigned long long>(url.size()),
                 static_cast<unsigned long long>(kMaxMatchedUrlLength));
    }
    return true;
  }
  try {
    for (const std::regex& expression : *patterns) {
      if (std::regex_match(url, expression)) return false;
    }
  } catch (const std::regex_error& error) {
    VeltrinLog(kVltInfo, kTag, "ShouldMonitorApi: match failed, %s", error.what());
  }
  return true;
}

bool SettingsService::GetMemoryMatrixConfig(MemoryMatrixConfig* out) const {
  SharedLockGuard hold(lock_);
  if (!memory_matrix_received_) return false;
  *out = memory_matrix_;
  return true;
}

void SettingsService::GetPerformanceConfig(int64_t* settings_interval_ms,
                                           std::map<std::string, MetricConfig>* metrics) const {
  SharedLockGuard hold(lock_);
  *settings_interval_ms = performance_.settings_interval_ms;
  *metrics = performance_.metrics;
}

}  // namespace veltrin
