/*
 * Builds command-line tokens that both CommandLineToArgvW and CCommandLine read back unchanged,
 * and splits a line with CommandLineToArgvW. QuoteCommandLineArgument decides whether to quote the
 * whole argument or only the value, QuoteCommandLineText does the escaping, and
 * JoinCommandLineArguments applies the first to each argument in turn.
 */
#include "framework/app/command_line_quoting.h"

#include <windows.h>
#include <shellapi.h>

namespace Utils {

namespace {

bool NeedsQuotes(const std::wstring& text) {
  // Empty text needs quotes too; without them the argument would vanish from the joined line.
  return text.empty() || text.find_first_of(L" \t\n\v\"") != std::wstring::npos;
}

}  // namespace

std::wstring QuoteCommandLineText(const std::wstring& text) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
  if (!NeedsQuotes(argument)) return argument;
  // Only a switch whose part up to '=' needs no quotes gets the value-only form; "--name with
  // space=x y" is quoted whole.
  const bool is_switch = argument[0] == L'-' || argument[0] == L'/';
  const size_t equals = argument.find(L'=');
  if (is_switch && equals != std::wstring::npos &&
      !NeedsQuotes(argument.substr(0, equals + 1))) {
    return argument.substr(0, equals + 1) + QuoteCommandLineText(argument.substr(equals + 1));
  }
  return QuoteCommandLineText(argument);
}

std::wstring JoinCommandLineArguments(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += QuoteCommandLineArgument(argument);
  }
  return line;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
  // CommandLineToArgvW returns one block that is released with LocalFree after the strings are
  // copied out.
  LocalFree(argv);
  return arguments;
}

}  // namespace Utils
