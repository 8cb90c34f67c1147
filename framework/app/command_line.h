#pragma once

#include <map>
#include <string>
#include <vector>

// The switch map of a program's command line. The programs build the command lines they
// pass to each other (relaunches, the elevated task, the uninstaller's self-copy) with
// Utils::QuoteCommandLineArgument, and this grammar reads every value so written back as
// it was: a quote after an odd run of backslashes is escaped, and inside a value's
// enclosing quotes the backslashes before a quote or the closing quote come in pairs.
// Elsewhere (unquoted values, positional arguments) the text stays as given.
class CCommandLine {
 public:
  bool Parse(const std::wstring& line);
  bool ParseArgument(const std::wstring& line, int first, int last, int equals_pos);

  bool GetValue(const std::wstring& name, std::wstring* value) const;
  std::wstring GetString(const std::wstring& name) const;
  bool GetBool(const std::wstring& name, bool default_value) const;
  bool Has(const std::wstring& name) const { return switches_.count(name) != 0; }
  // How often the switch was given: the map keeps the last value only, and a caller that
  // fixes a switch ahead of text someone else appends needs to see it given again.
  int Count(const std::wstring& name) const;

  const std::map<std::wstring, std::wstring>& switches() const { return switches_; }
  const std::vector<std::wstring>& positional() const { return positional_; }
  // A copy of the positional argument at index; empty when there is none.
  std::wstring GetPositional(size_t index) const {
    return index < positional_.size() ? positional_[index] : std::wstring();
  }

 private:
  std::map<std::wstring, std::wstring> switches_;
  std::map<std::wstring, int> counts_;
  std::vector<std::wstring> positional_;
};
