#include "framework/app/command_line.h"

namespace {

// A quote after an odd run of backslashes is escaped; after an even run (none included)
// the backslashes escape each other and the quote opens or closes. This is how the
// suite quotes (Utils::QuoteCommandLineText), so a value ending in a backslash closes.
bool IsEscapedQuote(int backslashes) { return backslashes % 2 == 1; }

// The text inside a value's enclosing quotes, read as the suite's quoting wrote it: before
// an escaped quote and before the closing quote, each pair of backslashes stands for one.
// Elsewhere backslashes stay as they are.
std::wstring UnescapeQuotedValue(const std::wstring& inner, bool closed) {
  std::wstring value;
  size_t i = 0;
  while (i < inner.size()) {
    size_t run = 0;
    while (i + run < inner.size() && inner[i + run] == L'\\') ++run;
    const bool at_end = i + run == inner.size();
    const bool before_quote = !at_end && inner[i + run] == L'"';
    if ((at_end && closed) || (before_quote && IsEscapedQuote(static_cast<int>(run)))) {
      value.append(run / 2, L'\\');
    } else {
      value.append(run, L'\\');
    }
    i += run;
    if (i < inner.size()) value += inner[i++];
  }
  return value;
}

}  // namespace

bool CCommandLine::Parse(const std::wstring& line) {
  const int n = static_cast<int>(line.size());
  bool in_quotes = false;
  int backslashes = 0;  // the run of backslashes right before the current character
  int i = 0;
  while (i < n) {
    if (line[i] == L' ') {
      backslashes = 0;
      ++i;
      continue;
    }
    const int first = i;
    int equals_pos = -1;
    for (; i < n; ++i) {
      const wchar_t c = line[i];
      if (c == L' ' && !in_quotes) break;
      if (c == L'"' && !IsEscapedQuote(backslashes)) {
        in_quotes = !in_quotes;
      } else if (c == L'=' && equals_pos < 0) {
        equals_pos = i;
      }
      backslashes = c == L'\\' ? backslashes + 1 : 0;
    }
    ParseArgument(line, first, i - 1, equals_pos);
  }
  return true;
}

bool CCommandLine::ParseArgument(const std::wstring& line, int first, int last, int equals_pos) {
  if (first < 0 || last >= static_cast<int>(line.size()) || first > last) return true;
  if (first == last) {
    positional_.push_back(line.substr(first, 1));
    return true;
  }
  int start = first;
  if (line[start] == L'-' || line[start] == L'/') {
    ++start;
    if (line[start] == L'-') ++start;
  }
  if (start == first) {
    positional_.push_back(line.substr(first, last - first + 1));
    return true;
  }
  // "--" and "/-" alone name nothing.
  if (start > last) return true;

  if (equals_pos < start || equals_pos > last) {
    const std::wstring name = line.substr(start, last - start + 1);
    switches_[name] = std::wstring();
    ++counts_[name];
    return true;
  }
  std::wstring name = line.substr(start, equals_pos - start);
  std::wstring value = line.substr(equals_pos + 1, last - equals_pos);
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    // The closing quote counts as one when the backslashes before it do not escape it;
    // an unclosed value (the rest of the line) keeps its backslashes.
    size_t run = 0;
    while (run + 2 < value.size() && value[value.size() - 2 - run] == L'\\') ++run;
    const bool closed = !IsEscapedQuote(static_cast<int>(run));
    value = UnescapeQuotedValue(value.substr(1, value.size() - 2), closed);
  }
  switches_[name] = value;
  ++counts_[name];
  return true;
}

int CCommandLine::Count(const std::wstring& name) const {
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

bool CCommandLine::GetValue(const std::wstring& name, std::wstring* value) const {
  value->clear();
  auto it = switches_.find(name);
  if (it == switches_.end()) return false;
  *value = it->second;
  return true;
}

std::wstring CCommandLine::GetString(const std::wstring& name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::wstring() : it->second;
}

bool CCommandLine::GetBool(const std::wstring& name, bool default_value) const {
  auto it = switches_.find(name);
  if (it == switches_.end()) return default_value;
  const std::wstring& v = it->second;
  return v.empty() || v == L"true" || v == L"yes" || v == L"1";
}
