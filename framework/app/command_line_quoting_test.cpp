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

}  // namespace
