#pragma once

#include <string>
#include <vector>

// Command lines that the programs hand to copies of themselves and to elevated relaunches
// are built so that both readers, CommandLineToArgvW and the switch map (CCommandLine),
// read every argument back unchanged.
namespace Utils {

// The argument as one command-line token. Plain text stays as it is. A switch with a
// value ("--name=value") has only its value quoted, which the suite's own switch grammar
// also reads; anything else is quoted whole. Inside quotes, a quote is escaped and the
// backslashes before a quote or the closing quote are doubled.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);
// The text in quotes, escaped as above, whether it needs them or not.
std::wstring QuoteCommandLineText(const std::wstring& text);
// The quoted arguments with one space between them.
std::wstring JoinCommandLineArguments(const std::vector<std::wstring>& arguments);
// The arguments of a whole command line (program first) as CommandLineToArgvW reads them.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

}  // namespace Utils
