#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrin {

// The patterns that stay on std::regex (those the automaton cannot hold) are not matched
// against a URL longer than this: the time of their match grows with the URL's length, and
// it is spent on the host's thread. The bounds of AssessApiPattern hold for URLs up to it.
constexpr size_t kMaxMatchedUrlLength = 2048;

// Those patterns are matched one after another on the host's thread at each request: the
// ones taken, in the list's order, cost at most this many steps together at the longest
// URL matched (about 25 ms a call; tools/bench-blocklist.sh).
constexpr uint64_t kMaxApiBlocklistSteps = 1200000;

struct ApiPatternCost {
  // Why matching a URL against the pattern could stall the calling thread or exhaust a
  // thread's stack, or empty when its cost is bounded. A pattern that does not parse is
  // left to the compiler, which refuses it.
  std::string refusal;
  // When bounded: the most steps (state visits, as the matcher takes them) one match of a
  // URL of kMaxMatchedUrlLength characters takes, on the worst such URL.
  uint64_t steps = 0;
};
ApiPatternCost AssessApiPattern(const std::string& pattern);

}  // namespace veltrin
