/*
 * Checks that quoted arguments come back unchanged through CommandLineToArgvW and through
 * CCommandLine's switch map. The cases include values ending in backslashes and a value that
 * carries a copy of another switch. ArgumentsAfterProgram puts a program name in front, because
 * CommandLineToArgvW reads the first token by its own rules, and then drops that name.
 */
#include "framework/app/command_line_quoting.h"

#include <gtest/gtest.h>

#include "framework/app/command_line.h"
#include "framework/text/text_conversion.h"

namespace {

std::vector<std::wstring> ArgumentsAfterProgram(const std::wstring& arguments) {
  std::vector<std::wstring> argv = Utils::SplitCommandLine(L"prog.exe " + arguments);
  argv.erase(argv.begin());
  return argv;
}

TEST(CommandLineQuoting, EveryArgumentComesBackUnchanged) {
  const struct {
    std::wstring argument;
    std::wstring token;
  } cases[] = {
      {L"--quiet", L"--quiet"},
      {L"--lang=en", L"--lang=en"},
      {L"C:\\dir\\file.exe", L"C:\\dir\\file.exe"},
      {L"--source_path=C:\\Program Files\\Mivo\\uninstall.exe",
       L"--source_path=\"C:\\Program Files\\Mivo\\uninstall.exe\""},
      {L"--log_dir=C:\\with space\\", L"--log_dir=\"C:\\with space\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"", L"\"\""},
      {L"tab\there", L"\"tab\there\""},
      {L"--name with space=x y", L"\"--name with space=x y\""},
      {L"--data=C:\\Users\\J\u00f6rg\\\u30c7\u30fc\u30bf x", L"--data=\"C:\\Users\\J\u00f6rg\\\u30c7\u30fc\u30bf x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.argument));
    EXPECT_EQ(c.token, Utils::QuoteCommandLineArgument(c.argument));
    // Appending " next" and expecting exactly two tokens shows where the token ends: if a trailing
    // backslash escaped the closing quote, the token would swallow "next".
    const std::vector<std::wstring> back = ArgumentsAfterProgram(c.token + L" next");
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(c.argument, back[0]);
  }
}

TEST(CommandLineQuoting, SwitchWithSpacedPathReadsBackInTheSwitchMap) {
  const std::wstring path = L"C:\\Program Files\\Mivo App\\uninstall.exe";
  const std::wstring line =
      Utils::JoinCommandLineArguments({L"--quiet", L"--lang=en", L"--source_path=" + path});
  EXPECT_EQ(L"--quiet --lang=en --source_path=\"" + path + L"\"", line);
  CCommandLine parsed;
  parsed.Parse(line);
  EXPECT_TRUE(parsed.Has(L"quiet"));
  EXPECT_EQ(L"en", parsed.GetString(L"lang"));
  EXPECT_EQ(path, parsed.GetString(L"source_path"));
}

// Both readers of what the suite writes agree: every value comes back as written, and the
// switch after it stays a switch of its own.
TEST(CommandLineQuoting, EveryValueTheSuiteWritesReadsBackInTheSwitchMap) {
  // Each value is written after --log_dir=. Those with a quote, a trailing backslash or a copy of
  // a switch test that the value cannot end early or spill into the switch after it.
  const std::wstring values[] = {
      L"C:\\my logs\\",
      L"a b\\",
      L"a\"b",
      L"\\\\server\\share\\",
      L"",
      L"C:\\Program Files\\Mivo\\uninstall.exe",
      L"C:\\dir\\",
      L"a b\\\\",
      L"\"",
      L"\\\"",
      L"say \"hi\" \\",
      L"a\\\\\"b c",
      L"--source_path=C:\\x",
      L"x\" --source_path=C:\\evil\\uninstall.exe --y=\"",
      L"C:\\Users\\J\u00f6rg\\\u30c7\u30fc\u30bf\\",
  };
  for (const std::wstring& value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    const std::wstring line = Utils::JoinCommandLineArguments(
        {L"--log_dir=" + value, L"--source_path=C:\\Program Files\\Mivo\\uninstall.exe", L"--quiet"});
    CCommandLine parsed;
    parsed.Parse(line);
    EXPECT_EQ(value, parsed.GetString(L"log_dir")) << testing::PrintToString(line);
    EXPECT_EQ(L"C:\\Program Files\\Mivo\\uninstall.exe", parsed.GetString(L"source_path"));
    // A count of one shows that the source_path text inside the last value stayed inside
    // --log_dir's value and was not read as a second switch.
    EXPECT_EQ(1, parsed.Count(L"source_path"));
    EXPECT_TRUE(parsed.Has(L"quiet"));
    EXPECT_TRUE(parsed.positional().empty());
    // The argument vector reads the same.
    const std::vector<std::wstring> argv = ArgumentsAfterProgram(line);
    ASSERT_EQ(3u, argv.size());
    EXPECT_EQ(L"--log_dir=" + value, argv[0]);
  }
}

// A caller's text that ends a value in a backslash no longer hides what follows it: the
// switch map sees the second source_path, as the argument vector does.
TEST(CommandLineQuoting, ATrailingBackslashHidesNoLaterSwitch) {
  // Written by hand rather than by the quoting code: the two backslashes before the quote stand
  // for one literal backslash, so that quote closes the value of x.
  const std::wstring line =
      L"--quiet --x=\"a b\\\\\" --source_path=\"C:\\Program Files\\Mivo\\uninstall.exe\"";
  CCommandLine parsed;
  parsed.Parse(line);
  EXPECT_EQ(L"a b\\", parsed.GetString(L"x"));
  EXPECT_EQ(L"C:\\Program Files\\Mivo\\uninstall.exe", parsed.GetString(L"source_path"));
  const std::vector<std::wstring> argv = ArgumentsAfterProgram(line);
  ASSERT_EQ(3u, argv.size());
  // Index 1, because --quiet is the first argument once the program name is dropped.
  EXPECT_EQ(L"--x=a b\\", argv[1]);
}

}  // namespace
