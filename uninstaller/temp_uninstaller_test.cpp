#include "uninstaller/temp_uninstaller.h"

#include <gtest/gtest.h>

#include "framework/app/command_line.h"
#include "framework/app/command_line_quoting.h"
#include "framework/text/text_conversion.h"

namespace {

TEST(TempUninstaller, CopyGetsTheArgumentsAndSourcePathBackUnchanged) {
  const std::wstring own = L"C:\\Program Files\\Mivo\\uninstall.exe";
  const std::wstring plain_own = L"C:\\Users\\J\u00f6rg\\Mivo\\uninstall.exe";
  const struct {
    const char* name;
    std::wstring own;
    std::vector<std::wstring> argv;
    std::wstring params;
    size_t handed_on_from;  // the first element of argv that the copy receives
    // The switch map takes a backslash before a closing quote for an escaped quote, so
    // a quoted value that ends in a backslash hides the switches after it from it.
    bool switch_map_reads_source = true;
  } cases[] = {
      {"started from Apps & Features", plain_own, {plain_own},
       L"--source_path=\"" + plain_own + L"\"", 1},
      {"quiet and language in order", own, {L"uninstall.exe", L"--quiet", L"--lang=en"},
       L"--quiet --lang=en --source_path=\"" + own + L"\"", 1},
      {"program name in other case", own, {L"C:\\x\\UNINSTALL.EXE", L"--quiet"},
       L"--quiet --source_path=\"" + own + L"\"", 1},
      {"first argument is not the program", own, {L"--quiet", L"--lang=jp"},
       L"--quiet --lang=jp --source_path=\"" + own + L"\"", 0},
      {"spaces and quotes", own, {own, L"--log_dir=C:\\my logs", L"say \"hi\""},
       L"--log_dir=\"C:\\my logs\" \"say \\\"hi\\\"\" --source_path=\"" + own + L"\"", 1},
      {"spaces, quotes and a trailing backslash", own,
       {own, L"--log_dir=C:\\my logs\\", L"say \"hi\""},
       L"--log_dir=\"C:\\my logs\\\\\" \"say \\\"hi\\\"\" --source_path=\"" + own + L"\"", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring params = ProjUtils::BuildTempUninstallerParams(c.argv, c.own);
    EXPECT_EQ(c.params, params);

    std::vector<std::wstring> expected(c.argv.begin() + c.handed_on_from, c.argv.end());
    expected.push_back(L"--source_path=" + c.own);
    expected.insert(expected.begin(), L"copy.exe");
    EXPECT_EQ(expected, Utils::SplitCommandLine(L"copy.exe " + params));

    CCommandLine parsed;
    parsed.Parse(params);
    EXPECT_EQ(c.switch_map_reads_source, c.own == parsed.GetString(L"source_path"));
  }
}

TEST(TempUninstaller, OnlyANameEndingInTheCopySuffixIsTheCopy) {
  EXPECT_TRUE(ProjUtils::IsTempUninstallerPath(L"C:\\t\\unst1-x\\unst1-copied.exe"));
  EXPECT_FALSE(ProjUtils::IsTempUninstallerPath(L"C:\\t\\unst1-COPIED.EXE"));
  EXPECT_FALSE(ProjUtils::IsTempUninstallerPath(L"C:\\Mivo\\uninstall.exe"));
}

}  // namespace
