/*
 * Checks how the copy's command line is built and how the copy is recognised by its name.
 * BuildTempUninstallerParams runs over a table of argument vectors, and each result is held three
 * ways. It is compared with the expected text, split again the way the copy's process splits it,
 * and parsed into a switch map. So quoting, the dropped program name and every dropped spelling of
 * source_path must agree in all three readings. IsTempUninstallerPath is checked on the exact
 * suffix and on a suffix that differs only in case.
 */
#include "uninstaller/temp_uninstaller.h"

#include <gtest/gtest.h>

#include "framework/app/command_line.h"
#include "framework/app/command_line_quoting.h"
#include "framework/text/text_conversion.h"

namespace {

TEST(TempUninstaller, CopyGetsTheArgumentsAndSourcePathBackUnchanged) {
  // own has a space that forces quoting; plain_own has none and a non-ASCII letter, yet its
  // expected text is still quoted, as the first row shows.
  const std::wstring own = L"C:\\Program Files\\Mivo\\uninstall.exe";
  const std::wstring plain_own = L"C:\\Users\\J\u00f6rg\\Mivo\\uninstall.exe";
  const std::wstring source = L"--source_path=\"" + own + L"\"";
  const std::wstring user_copy = L"C:\\Users\\me\\AppData\\Local\\Mine\\uninstall.exe";
  const struct {
    const char* name;
    std::wstring own;
    std::vector<std::wstring> argv;
    std::wstring params;
    // Empty when nothing but source_path reaches the copy, as in the first row, where argv holds
    // only the program itself.
    std::vector<std::wstring> handed_on;  // what the copy's argument vector holds after source_path
  } cases[] = {
      {"started from Apps & Features", plain_own, {plain_own}, L"--source_path=\"" + plain_own + L"\"", {}},
      {"quiet and language in order", own, {L"uninstall.exe", L"--quiet", L"--lang=en"},
       source + L" --quiet --lang=en", {L"--quiet", L"--lang=en"}},
      {"program name in other case", own, {L"C:\\x\\UNINSTALL.EXE", L"--quiet"}, source + L" --quiet",
       {L"--quiet"}},
      {"first argument is not the program", own, {L"--quiet", L"--lang=jp"}, source + L" --quiet --lang=jp",
       {L"--quiet", L"--lang=jp"}},
      {"spaces and quotes", own, {own, L"--log_dir=C:\\my logs", L"say \"hi\""},
       source + L" --log_dir=\"C:\\my logs\" \"say \\\"hi\\\"\"", {L"--log_dir=C:\\my logs", L"say \"hi\""}},
      {"a folder ending in a backslash", own, {own, L"--log_dir=C:\\my logs\\", L"--quiet"},
       source + L" --log_dir=\"C:\\my logs\\\\\" --quiet", {L"--log_dir=C:\\my logs\\", L"--quiet"}},
      // What the update task's caller sent the installed uninstaller: its source_path goes,
      // and the value ending in a backslash hides nothing.
      {"trailing-backslash attack", own,
       {own, L"--quiet", L"--tried_admin_user", L"--source_path=" + user_copy, L"--x=a b\\"},
       source + L" --quiet --tried_admin_user --x=\"a b\\\\\"", {L"--quiet", L"--tried_admin_user", L"--x=a b\\"}},
      {"every spelling of source_path", own,
       {own, L"/source_path=C:\\a.exe", L"-source_path", L"/-source_path=x", L"--source_path=", L"--lang=en"},
       source + L" --lang=en", {L"--lang=en"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring params = ProjUtils::BuildTempUninstallerParams(c.argv, c.own);
    EXPECT_EQ(c.params, params);

    // copy.exe stands in for the copy's argv[0]; after it come source_path, unquoted again, and
    // then handed_on in its original order.
    std::vector<std::wstring> expected = {L"copy.exe", L"--source_path=" + c.own};
    expected.insert(expected.end(), c.handed_on.begin(), c.handed_on.end());
    EXPECT_EQ(expected, Utils::SplitCommandLine(L"copy.exe " + params));

    // The copy's switch map reads the same: source_path once, naming own.
    CCommandLine parsed;
    parsed.Parse(params);
    EXPECT_EQ(c.own, parsed.GetString(L"source_path"));
    EXPECT_EQ(1, parsed.Count(L"source_path"));
    for (const std::wstring& argument : c.handed_on) {
      CCommandLine one;
      one.Parse(Utils::QuoteCommandLineArgument(argument));
      for (const auto& entry : one.switches()) {
        EXPECT_EQ(entry.second, parsed.GetString(entry.first)) << Utils::WideToUtf8(entry.first);
      }
    }
  }
}

TEST(TempUninstaller, OnlyANameEndingInTheCopySuffixIsTheCopy) {
  // The folder name plays no part; only the file name's suffix counts, compared case-sensitively,
  // so the upper-case name is not the copy.
  EXPECT_TRUE(ProjUtils::IsTempUninstallerPath(L"C:\\t\\unst1-x\\unst1-copied.exe"));
  EXPECT_FALSE(ProjUtils::IsTempUninstallerPath(L"C:\\t\\unst1-COPIED.EXE"));
  EXPECT_FALSE(ProjUtils::IsTempUninstallerPath(L"C:\\Mivo\\uninstall.exe"));
}

}  // namespace
