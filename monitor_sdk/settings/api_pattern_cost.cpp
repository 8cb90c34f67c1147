#include "monitor_sdk/settings/api_pattern_cost.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace veltrin {

namespace {

// libstdc++ compiles a pattern by recursion, once per term and per nesting level (up to
// about 270 bytes of stack a character), and walks the automaton's chains of empty moves
// by recursion, one level per state. A counted repetition is compiled into that many
// copies of its sub-pattern (and the sub-pattern they were copied from), so the length
// alone bounds neither: a pattern is taken when it is at most kMaxApiPatternLength
// characters, no count is above kMaxRepeatCount, no nesting of counts multiplies above
// kMaxRepeatProduct and the pattern, with every count written out, is at most
// kMaxExpandedPatternLength characters. Within these and kMaxAutomatonStates the compile
// and the deepest walk (at most that many states; some 12,000 fit in 256 KiB) stay far
// inside a 256 KiB thread stack.
constexpr size_t kMaxApiPatternLength = 512;
constexpr uint64_t kMaxRepeatCount = 256;
constexpr uint64_t kMaxRepeatProduct = 1024;
constexpr uint64_t kMaxExpandedPatternLength = 2048;

// The time of a match. The breadth-first matcher reads the URL once, from its start only
// (the match is whole). At each character it visits every state that some path through the
// URL read so far keeps live, each at most once; a character state (a literal, '.', a
// class, an escape) is a visit and, when it matches, a queued match, with an allocation and
// a copy that cost about kQueuedMatchSteps visits (as timed); a fork ('|', '?', the optional
// copies of a count, a loop) or a check ('^', '$') is a visit, a word boundary as much as a
// character state; a group's bounds, an alternative's end and where the alternatives or the
// copies of a count meet are states no walk visits. A look-ahead is a match of its own over
// the rest of the URL, started wherever a state reaches it.
// So a match costs the sum, over the states, of the characters at which each is live, and
// each construct is bounded by where its states can be live:
// - After the first loop ('*', '+', '{n,}'), textually, a new path enters every later state
//   at every character. Each such state is costed at every character (steps), except along
//   a run of plain characters, whose states are live together only where the run's
//   prefixes overlap the URL (LiteralRunSteps). At most kMaxStepsPerCharacter a character.
// - Before it, a state is live only at the positions where the part before it can end: one
//   more than how far that part's width can vary (front). '?', a count {n,m} and an
//   alternation whose alternatives differ in width vary it by their widest less their
//   narrowest; an empty alternative is thus an optional part, "(|x)" as "x?". That is
//   held to kMaxFrontOptionalStates, and its product with the states before the loop to
//   kMaxFrontSteps (a call, not a character): once for its character states ('|' among
//   them), once for its forks and checks, visited as often though they match none.
// - A look-ahead is taken only where nothing before it varies in width or loops, and never
//   repeated: each is reached at one position and runs once. Its own states are costed as
//   the pattern's, by the two rules above, so its sub-match is inside the bound too. Nor is
//   one taken inside another: each match in progress holds some 17 bytes for every state of
//   the automaton, and the chain of them held at once is allocated and freed at every call
//   (under Wine, past some 100 KB, the heap then costs milliseconds a call).
// - A count is costed as its copies written out; a class (read as the compiler reads it)
//   or an escape as one character.
// - Every state of the automaton costs at each call, visited or not: a match allocates and
//   zeroes some 17 bytes for each, and clears a flag for each at every character while any
//   state is live; a look-ahead's match does all of that once more. The compiler makes a
//   state for each character state, fork, check, group, alternative's end and meeting
//   point, and a count makes its copies between two states of its own while the
//   sub-pattern copied stays in the automaton, never reached: "(?:x){1}" nested twenty deep
//   holds twenty-one copies of x. Those states, once more for each look-ahead, are held to
//   kMaxAutomatonStates.
// These bounds hold the worst pattern of each construct to about a millisecond a call at
// kMaxMatchedUrlLength characters (tools/bench-blocklist.sh).
constexpr uint64_t kQueuedMatchSteps = 5;
constexpr uint64_t kMaxStepsPerCharacter = 24;
constexpr uint64_t kMaxFrontOptionalStates = 16;
constexpr uint64_t kMaxFrontSteps = 512;
constexpr uint64_t kMaxAutomatonStates = 4096;
// What a match costs besides its states' visits, in visits: the call itself (its executor
// and first queued match), and the flags of every state, allocated once a call and cleared
// at every character while any state is live, many to a visit.
constexpr uint64_t kCallSteps = 128;
constexpr uint64_t kStatesAllocatedPerStep = 16;
constexpr uint64_t kStatesClearedPerStep = 512;
// A width past any URL's: a loop's.
constexpr uint64_t kUnbounded = uint64_t{1} << 40;

// A count {n}, {n,m} or {n,} starting at text[at]; end: the index after it. A number past
// 2^30 reads as 2^30, enough to refuse it.
struct Count {
  uint64_t low = 0;
  uint64_t high = 0;
  bool unbounded = false;
  // The copies of its term a match walks through, one at least; unbounded: the copies,
  // then a loop on the last.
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

// The characters of the escape at text[at] outside a class, as the compiler reads them:
// "\cX", "\xHH" and "\uHHHH" each stand for one character; any other is a backslash and one
// character (a word boundary "\b" or "\B" among them).
size_t EscapeLength(const std::string& text, size_t at) {
  size_t length = 2;
  if (at + 1 < text.size()) {
    const char kind = text[at + 1];
    length = kind == 'c' ? 3 : kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
  }
  return std::min(length, text.size() - at);
}

// The index of the ']' that ends the class opened at text[at], as the compiler reads it: a
// backslash escapes the next character, and "[:", "[." and "[=" run to their own ":]", ".]"
// or "=]". The last index when nothing ends it (the compiler refuses that).
size_t ClassEnd(const std::string& text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '^') ++i;
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == '[' && i + 1 < text.size() &&
               (text[i + 1] == ':' || text[i + 1] == '.' || text[i + 1] == '=')) {
      const size_t mark = text.find(text[i + 1], i + 2);
      i = mark == std::string::npos ? text.size() : mark + 2;
    } else {
      ++i;
    }
  }
  return std::min(i, text.size() - 1);
}

// Why the automaton of a pattern would be too large or too slow to match, or empty when it
// is bounded (see the limits above); when bounded, *steps is what a match of the longest URL
// takes at most (see ApiPatternCost). Each character counts one, a counted repetition its
// sub-pattern that many times; a pattern that does not parse is left to the compiler.
std::string OversizeReason(const std::string& pattern, uint64_t* steps) {
  struct Term {
    uint64_t length = 0;
    uint64_t product = 1;  // of the counts around its deepest part
    uint64_t atoms = 0;    // states that match a character
    uint64_t live = 0;     // of them, those a URL may keep live at every character
    uint64_t checks = 0;   // forks and checks before the first loop, '|' aside (an atom)
    uint64_t front = 0;    // how far the width of its part before the first loop varies
    uint64_t steps = 0;    // the most the matcher takes at one character of the URL
    uint64_t full_steps = 0;  // the same were every state of it live
    uint64_t narrowest = 0;   // the fewest characters it matches
    uint64_t widest = 0;      // the most, kUnbounded for a loop
    uint64_t states = 0;      // the compiler makes for it, a count's leftover operand included
    uint64_t copied = 0;      // of them, those a count's copy of it makes again
    bool plain = false;    // a character of the run that goes on
    bool has_loop = false;
    bool has_look_ahead = false;

    bool Varies() const { return has_loop || narrowest != widest; }
    void Add(const Term& other) {
      length += other.length;
      product = std::max(product, other.product);
      atoms += other.atoms;
      live += other.live;
      checks += other.checks;
      front += other.front;
      steps += other.steps;
      full_steps += other.full_steps;
      states += other.states;
      copied += other.copied;
      has_loop = has_loop || other.has_loop;
      has_look_ahead = has_look_ahead || other.has_look_ahead;
    }
    void Remove(const Term& other) {
      length -= other.length;
      atoms -= other.atoms;
      live -= other.live;
      checks -= other.checks;
      front -= other.front;
      steps -= other.steps;
      full_steps -= other.full_steps;
      states -= other.states;
      copied -= other.copied;
    }
    void AddStates(uint64_t count) {
      states += count;
      copied += count;
    }
  };
  struct Group {
    Term whole;  // the states of all its alternatives
    Term last;   // the term a quantifier would repeat
    bool has_last = false;
    // The last term carries a quantifier already (and its lazy '?', once taken).
    bool quantified = false;
    bool lazy = false;
    bool look_ahead = false;
    // Widths of the current alternative before its last term, and of the alternatives ended.
    uint64_t narrowest = 0;
    uint64_t widest = 0;
    uint64_t ended_narrowest = kUnbounded;
    uint64_t ended_widest = 0;

    // Each alternative ends in a state of its own.
    void EndAlternative() {
      whole.AddStates(1);
      if (has_last) {
        narrowest = std::min(narrowest + last.narrowest, kUnbounded);
        widest = std::min(widest + last.widest, kUnbounded);
      }
      ended_narrowest = std::min(ended_narrowest, narrowest);
      ended_widest = std::max(ended_widest, widest);
      narrowest = widest = 0;
      has_last = false;
    }
  };
  std::vector<Group> groups(1);
  // The whole match's bounds and its accepting state.
  groups.front().whole.AddStates(3);
  uint64_t look_aheads = 0;
  // Every state after a loop may be live at every character of the URL, as those of the
  // loop are: a new attempt starts there at each one.
  bool after_loop = false;
  // Some part before varies in width or loops: what follows is reached at many positions.
  bool varied = false;
  // The plain characters after a loop read last, costed together once the run ends.
  std::string run;
  auto end_run = [&]() {
    groups.back().whole.steps += LiteralRunSteps(run);
    run.clear();
  };
  auto add = [&](const Term& term) {
    Group& group = groups.back();
    if (group.has_last) {
      group.narrowest = std::min(group.narrowest + group.last.narrowest, kUnbounded);
      group.widest = std::min(group.widest + group.last.widest, kUnbounded);
    }
    group.whole.Add(term);
    group.last = term;
    group.has_last = true;
    group.quantified = false;
    group.lazy = false;
    varied = varied || term.Varies();
  };
  // A state that matches a character: a visit and, when it matches, a queued step.
  auto atom = [&](uint64_t length) {
    Term term;
    term.length = length;
    term.atoms = 1;
    term.live = after_loop ? 1 : 0;
    term.full_steps = 1 + kQueuedMatchSteps;
    term.steps = after_loop ? term.full_steps : 0;
    term.narrowest = term.widest = 1;
    term.AddStates(1);
    return term;
  };
  // A fork or a check that matches nothing: a visit.
  auto empty_move = [&](Term term) {
    term.full_steps = 1;
    term.steps = after_loop ? 1 : 0;
    term.narrowest = term.widest = 0;
    return term;
  };
  // The last term of the current group becomes |changed|.
  auto requantify = [&](const Term& changed) {
    Group& group = groups.back();
    group.whole.Remove(group.last);
    group.whole.Add(changed);
    group.last = changed;
    group.quantified = true;
    varied = varied || changed.Varies();
  };
  auto looped = [&](Term term) {
    term.live = term.atoms;
    term.full_steps += 1;
    term.steps = term.full_steps;
    term.widest = kUnbounded;
    term.has_loop = true;
    after_loop = true;
    return term;
  };
  auto close = [&]() {
    Group group = std::move(groups.back());
    groups.pop_back();
    group.EndAlternative();
    Term inner = group.whole;
    inner.length += 1;
    inner.narrowest = group.ended_narrowest;
    inner.widest = group.ended_widest;
    // Before any loop, the alternatives' widths vary its end as much as its optional parts.
    if (!inner.has_loop && !after_loop) {
      inner.front = std::max(inner.front, inner.widest - inner.narrowest);
    }
    if (group.look_ahead) inner.narrowest = inner.widest = 0;
    add(inner);
  };
  // ECMAScript refuses a quantifier on a quantifier; libstdc++ takes it and compiles each
  // count of the outer one as a copy of the whole quantified term, which no cost above sees.
  const std::string kStacked = "nothing to repeat";
  // A look-ahead is taken only where it runs once: nothing before it varies in width.
  const std::string kLookAhead = "a look-ahead that a match may run at many places";
  const std::string kNestedLookAhead = "a look-ahead inside another";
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
      const size_t length = EscapeLength(pattern, i);
      Term term = atom(length);
      // A word boundary matches no character, but its check looks up the class of the
      // characters on both sides, as dear as a queued match.
      if (length == 2 && (pattern[i + 1] == 'b' || pattern[i + 1] == 'B')) {
        term.narrowest = term.widest = 0;
      }
      add(term);
      i += length - 1;
    } else if (c == '[') {
      const size_t close_at = ClassEnd(pattern, i);
      add(atom(close_at - i + 1));
      i = close_at;
    } else if (c == '(') {
      groups.emplace_back();
      groups.back().whole.length = 1;
      groups.back().whole.AddStates(1);
      // "(?:", "(?=", "(?!": the marks match no character.
      if (i + 2 < pattern.size() && pattern[i + 1] == '?' &&
          (pattern[i + 2] == ':' || pattern[i + 2] == '=' || pattern[i + 2] == '!')) {
        groups.back().whole.length = 3;
        if (pattern[i + 2] != ':') {
          if (varied) return kLookAhead;
          for (const Group& outer : groups) {
            if (outer.look_ahead) return kNestedLookAhead;
          }
          groups.back().whole.has_look_ahead = true;
          groups.back().look_ahead = true;
          // Its check and its own accepting state, no group state.
          groups.back().whole.AddStates(1);
          groups.back().whole.checks = 1;
          ++look_aheads;
        }
        i += 2;
      }
    } else if (c == ')' && groups.size() > 1) {
      close();
    } else if (c == '|') {
      // Matches nothing, but the matcher visits its fork.
      Group& group = groups.back();
      group.EndAlternative();
      Term fork = empty_move(atom(1));
      fork.AddStates(1);  // and the state the alternatives meet in
      group.whole.Add(fork);
    } else if (c == '^' || c == '$') {
      Term zero_width;
      zero_width.length = 1;
      zero_width.AddStates(1);
      zero_width.checks = after_loop ? 0 : 1;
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
      term.length += 1;
      // A loop's fork; '?' adds the state its two ways meet in.
      term.AddStates(c == '?' ? 2 : 1);
      if (c == '?') {
        term.full_steps += 1;
        if (after_loop) term.steps += 1;
        if (!after_loop) term.checks += 1;
        if (!after_loop) term.front = std::max(term.front, term.widest);
      } else {
        term = looped(term);
      }
      if (c != '+') term.narrowest = 0;
      requantify(term);
    } else if (c == '{' && groups.back().has_last && ReadCount(pattern, i, &count, &end)) {
      if (groups.back().quantified) return kStacked;
      const uint64_t copies = count.copies();
      if (copies > kMaxRepeatCount) {
        return "a count above " + std::to_string(kMaxRepeatCount);
      }
      const Term one = groups.back().last;
      if ((copies > 1 || count.low != count.high) && one.has_look_ahead) return kLookAhead;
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
      term.checks = one.checks + (one.has_loop ? 0 : one.checks) * (copies - 1);
      term.front = one.front * copies;
      const uint64_t later_steps = one.has_loop ? one.full_steps : one.steps;
      term.steps = one.steps + later_steps * (copies - 1);
      term.full_steps = one.full_steps * copies;
      term.narrowest = std::min(one.narrowest * count.low, kUnbounded);
      term.widest = std::min(one.widest * count.high, kUnbounded);
      term.has_loop = one.has_loop;
      term.has_look_ahead = one.has_look_ahead;
      // The copies lie between two states of their own, each optional one entered through
      // a fork, and the loop is one more. The operand the copies are made from stays in
      // the automaton, never reached.
      term.copied = 2 + (count.unbounded ? (count.low + 1) * one.copied
                         : count.high * one.copied + (count.high - std::min(count.low, count.high)));
      term.states = one.states + term.copied;
      if (!count.unbounded && count.high > count.low) {
        // Each optional copy is entered through a fork.
        term.full_steps += count.high - count.low;
        if (after_loop) term.steps += count.high - count.low;
        if (!after_loop) term.checks += count.high - count.low;
        if (!after_loop) term.front = std::max(term.front, term.widest - term.narrowest);
      }
      if (count.unbounded) {
        // The last copy is the loop: all of it live, and its fork.
        term.live += one.atoms - one.live;
        term.steps += one.full_steps + 1 - (copies > 1 ? later_steps : one.steps);
        term.full_steps += 1;
        term.widest = kUnbounded;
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
  // A group left open is the compiler's to refuse; its states still count.
  while (groups.size() > 1) close();
  groups.front().EndAlternative();
  const Term& whole = groups.front().whole;
  if (whole.steps > kMaxStepsPerCharacter) {
    return "more than " + std::to_string(kMaxStepsPerCharacter) +
           " steps at each character of the URL";
  }
  if (whole.front > kMaxFrontOptionalStates) {
    return "more than " + std::to_string(kMaxFrontOptionalStates) +
           " optional character states before its first loop";
  }
  if (whole.states * (1 + look_aheads) > kMaxAutomatonStates) {
    return "more than " + std::to_string(kMaxAutomatonStates) +
           " states in its automaton and look-aheads";
  }
  if ((whole.front + 1) * (whole.atoms - whole.live) > kMaxFrontSteps ||
      (whole.front + 1) * whole.checks > kMaxFrontSteps) {
    return "more than " + std::to_string(kMaxFrontSteps) +
           " steps of its attempts before its first loop";
  }
  // Without a loop no state outlives the pattern's widest match (a look-ahead's width is
  // not kept: one runs as far as a loop would); the matcher stops once none is live.
  const uint64_t widest = groups.front().ended_widest;
  const uint64_t live_characters =
      whole.has_loop || look_aheads > 0 ? kMaxMatchedUrlLength
                                        : std::min<uint64_t>(widest + 1, kMaxMatchedUrlLength);
  const uint64_t all_states = whole.states * (1 + look_aheads);
  const uint64_t front_steps =
      (whole.front + 1) * ((whole.atoms - whole.live) * (1 + kQueuedMatchSteps) + whole.checks);
  *steps = kCallSteps + all_states / kStatesAllocatedPerStep + front_steps +
           live_characters * (whole.steps + all_states / kStatesClearedPerStep);
  return std::string();
}

}  // namespace

ApiPatternCost AssessApiPattern(const std::string& pattern) {
  ApiPatternCost cost;
  if (pattern.size() > kMaxApiPatternLength) {
    cost.refusal = "longer than " + std::to_string(kMaxApiPatternLength) + " characters";
    return cost;
  }
  cost.refusal = OversizeReason(pattern, &cost.steps);
  if (!cost.refusal.empty()) cost.steps = 0;
  return cost;
}

}  // namespace veltrin
