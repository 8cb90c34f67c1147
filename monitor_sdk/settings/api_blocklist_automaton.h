#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/settings/api_blocklist.h"

namespace veltrin {

// The automaton of a list is held to this many bytes, its program and the states it builds
// as URLs come: a list that would need more keeps its cheapest patterns, and one line
// counts those left out.
constexpr int64_t kApiBlocklistMaxMemory = int64_t{32} << 20;

// An api_blocklist as one automaton (RE2's set, anchored at both ends, in Latin-1), matched
// in one pass in time linear in the URL whatever its length, by any number of threads at
// once with nothing allocated once its states are built. The patterns it cannot hold
// (ApiPatternTranslator says which) stay on std::regex, each held to a cost at URLs of up
// to kMaxMatchedUrlLength characters and together to a budget (api_pattern_cost.h); a
// longer URL is matched by the automaton alone. Throws std::bad_alloc when memory runs out.
std::shared_ptr<const ApiBlocklist> CompileApiBlocklistAutomaton(
    const std::vector<std::string>& patterns);

// Every pattern on std::regex, as the SDK matched them before the automaton: for the
// benchmark's comparison.
std::shared_ptr<const ApiBlocklist> CompileApiBlocklistOnStdRegex(
    const std::vector<std::string>& patterns);

// Makes every settings of the process compile their lists with it.
void UseApiBlocklistAutomaton();

}  // namespace veltrin
