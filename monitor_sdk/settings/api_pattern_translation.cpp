#include "monitor_sdk/settings/api_pattern_translation.h"

#include <regex>
#include <vector>

namespace veltrin {

namespace {

constexpr size_t kNone = std::string::npos;

// RE2 refuses a count above this, and nested counts that multiply past it.
constexpr unsigned kMaxRe2Count = 1000;

const char kNotEcmaScript[] = "not ECMAScript as std::regex reads it";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters std::regex's scanner takes after the backslash at text[at - 1], or kNone
// where it refuses the escape: "\cX" takes one more, "\xHH" two hex digits, "\uHHHH" four,
// a digit the digits after it (a back-reference), any other escape one character.
size_t EscapeLength(const std::string& text, size_t at) {
  if (at >= text.size()) return kNone;
  const char kind = text[at];
  size_t digits = 0;
  if (kind == 'c') return at + 1 < text.size() ? 2 : kNone;
  if (kind == 'x') digits = 2;
  if (kind == 'u') digits = 4;
  if (digits > 0) {
    for (size_t i = 1; i <= digits; ++i) {
      if (at + i >= text.size() || !IsHexDigit(text[at + i])) return kNone;
    }
    return digits + 1;
  }
  // "\0" is NUL, the digits after it characters of their own.
  if (kind >= '1' && kind <= '9') {
    size_t end = at + 1;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - at;
  }
  return 1;
}

// The index after the class opened at text[at], as std::regex's scanner reads a class in
// ECMAScript: ']' ends it wherever it stands (so "[]" and "[^]" are classes), a backslash
// escapes as outside, and "[:", "[." and "[=" run to their own ":]", ".]" or "=]". kNone
// where the class does not end.
size_t ClassEnd(const std::string& text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '^') ++i;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == ']') return i;
    if (c == '\\') {
      const size_t length = EscapeLength(text, i);
      if (length == kNone) return kNone;
      i += length;
    } else if (c == '[' && i < text.size() &&
               (text[i] == '.' || text[i] == ':' || text[i] == '=')) {
      const size_t mark = text.find(text[i], i + 1);
      if (mark == kNone || mark + 1 >= text.size() || text[mark + 1] != ']') return kNone;
      i = mark + 2;
    }
  }
  return kNone;
}

std::string Hex(unsigned byte) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("\\x{") + kDigits[byte >> 4] + kDigits[byte & 15] + "}";
}

bool IsAsciiAlnum(unsigned byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// A byte as an RE2 atom.
std::string Literal(unsigned byte) {
  return IsAsciiAlnum(byte) ? std::string(1, static_cast<char>(byte)) : Hex(byte);
}

// A set of bytes as one RE2 atom: the byte, or a class of its runs.
std::string AtomOf(const std::bitset<256>& bytes) {
  if (bytes.count() == 1) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      if (bytes[byte]) return Literal(byte);
    }
  }
  if (bytes.none()) return "[^\\x{00}-\\x{ff}]";
  std::string text = "[";
  for (unsigned byte = 0; byte < 256;) {
    if (!bytes[byte]) {
      ++byte;
      continue;
    }
    unsigned last = byte;
    while (last + 1 < 256 && bytes[last + 1]) ++last;
    text += Hex(byte);
    if (last > byte) text += "-" + Hex(last);
    byte = last + 1;
  }
  return text + "]";
}

// A count {n}, {n,} or {n,m} at text[at], as std::regex reads one: digits, then a comma
// and digits or none, then '}'. end: the index after it. False where std::regex refuses it
// or RE2 would (a count above kMaxRe2Count): *over says which.
bool ReadCount(const std::string& text, size_t at, std::string* re2_count, size_t* end,
               bool* over) {
  auto number = [&](size_t* i, unsigned* value) {
    const size_t start = *i;
    *value = 0;
    for (; *i < text.size() && IsDigit(text[*i]); ++*i) {
      if (*value <= kMaxRe2Count) *value = *value * 10 + static_cast<unsigned>(text[*i] - '0');
    }
    return *i > start;
  };
  *over = false;
  size_t i = at + 1;
  unsigned low = 0;
  unsigned high = 0;
  if (!number(&i, &low)) return false;
  bool comma = false;
  bool has_high = false;
  if (i < text.size() && text[i] == ',') {
    ++i;
    comma = true;
    has_high = number(&i, &high);
  }
  if (i >= text.size() || text[i] != '}') return false;
  *end = i + 1;
  if (low > kMaxRe2Count || (has_high && high > kMaxRe2Count)) {
    *over = true;
    return false;
  }
  if (has_high && high < low) return false;
  *re2_count = "{" + std::to_string(low) + (comma ? "," : "") +
               (has_high ? std::to_string(high) : "") + "}";
  return true;
}

}  // namespace

bool ApiPatternTranslator::_AtomBytes(const std::string& atom, Bytes* bytes) {
  auto found = atoms_.find(atom);
  if (found == atoms_.end()) {
    std::pair<bool, Bytes> entry{false, Bytes()};
    try {
      const std::regex expression(atom, std::regex::ECMAScript | std::regex::nosubs);
      std::string one(1, '\0');
      for (unsigned byte = 0; byte < 256; ++byte) {
        one[0] = static_cast<char>(byte);
        if (std::regex_match(one, expression)) entry.second.set(byte);
      }
      entry.first = true;
    } catch (const std::regex_error&) {
    }
    found = atoms_.emplace(atom, entry).first;
  }
  *bytes = found->second.second;
  return found->second.first;
}

bool ApiPatternTranslator::_WordIsAscii() {
  if (word_is_ascii_ < 0) {
    Bytes word;
    Bytes ascii;
    for (unsigned byte = 0; byte < 256; ++byte) ascii[byte] = IsAsciiAlnum(byte) || byte == '_';
    word_is_ascii_ = _AtomBytes("\\w", &word) && word == ascii ? 1 : 0;
  }
  return word_is_ascii_ == 1;
}

bool ApiPatternTranslator::Translate(const std::string& pattern, std::string* re2_pattern,
                                     std::string* reason) {
  // What a group, or the pattern, has written so far, and the state of its last term.
  struct Group {
    std::string text;
    bool has_atom = false;    // the last term is an atom a quantifier may follow
    bool quantified = false;  // it has its quantifier
    bool lazy = false;        // and that quantifier its '?'
  };
  std::vector<Group> groups(1);
  auto fail = [&](const char* why) {
    *reason = why;
    return false;
  };
  auto add_atom = [&](const std::string& text) {
    Group& group = groups.back();
    group.text += text;
    group.has_atom = true;
    group.quantified = false;
    group.lazy = false;
  };
  auto add_assertion = [&](const char* text) {
    groups.back().text += text;
    groups.back().has_atom = false;
  };
  auto add_bytes_of = [&](const std::string& atom) {
    Bytes bytes;
    if (!_AtomBytes(atom, &bytes)) return false;
    add_atom(AtomOf(bytes));
    return true;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Group& group = groups.back();
    // std::regex's scanner takes a NUL for a special character it does not know.
    if (c == '\0') return fail("a NUL character");
    if (c == '*' || c == '+' || c == '?' || c == '{') {
      if (!group.has_atom) return fail(kNotEcmaScript);
      if (group.quantified) {
        if (c != '?' || group.lazy) return fail("a quantifier on a quantifier");
        // Lazy: for a whole match, the same as greedy.
        group.lazy = true;
        continue;
      }
      if (c == '{') {
        std::string count;
        size_t end = 0;
        bool over = false;
        if (!ReadCount(pattern, i, &count, &end, &over)) {
          return fail(over ? "a count above 1000" : kNotEcmaScript);
        }
        group.text += count;
        i = end - 1;
      } else {
        group.text += c;
      }
      group.quantified = true;
      continue;
    }
    switch (c) {
      case '\\': {
        const size_t length = EscapeLength(pattern, i + 1);
        if (length == kNone) return fail(kNotEcmaScript);
        const char kind = pattern[i + 1];
        if (kind >= '1' && kind <= '9') return fail("a back-reference");
        if (kind == 'b' || kind == 'B') {
          if (!_WordIsAscii()) return fail("word characters past ASCII");
          add_assertion(kind == 'b' ? "\\b" : "\\B");
        } else if (!add_bytes_of(pattern.substr(i, length + 1))) {
          return fail(kNotEcmaScript);
        }
        i += length;
        break;
      }
      case '.':
        if (!add_bytes_of(".")) return fail(kNotEcmaScript);
        break;
      case '[': {
        const size_t end = ClassEnd(pattern, i);
        if (end == kNone || !add_bytes_of(pattern.substr(i, end - i))) {
          return fail(kNotEcmaScript);
        }
        i = end - 1;
        break;
      }
      case '(':
        if (i + 1 < pattern.size() && pattern[i + 1] == '?') {
          if (i + 2 >= pattern.size()) return fail(kNotEcmaScript);
          if (pattern[i + 2] == '=' || pattern[i + 2] == '!') return fail("a look-ahead");
          if (pattern[i + 2] != ':') return fail(kNotEcmaScript);
          i += 2;
        }
        groups.emplace_back();
        break;
      case ')': {
        if (groups.size() == 1) return fail(kNotEcmaScript);
        const std::string inner = std::move(groups.back().text);
        groups.pop_back();
        add_atom("(?:" + inner + ")");
        break;
      }
      case '|':
        group.text += '|';
        group.has_atom = false;
        break;
      // Not multi-line: the ends of the URL.
      case '^':
        add_assertion("\\A");
        break;
      case '$':
        add_assertion("\\z");
        break;
      default:
        // ']' and '}' on their own are characters too.
        add_atom(Literal(static_cast<unsigned char>(c)));
        break;
    }
  }
  if (groups.size() != 1) return fail(kNotEcmaScript);
  *re2_pattern = std::move(groups.front().text);
  return true;
}

}  // namespace veltrin
