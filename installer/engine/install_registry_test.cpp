/*
 * Checks RefreshAutoRunValue over a table of Run values kept in scratch registry keys. Each case
 * clears the Run value named kRunName and writes its starting value if it has one. It then runs
 * the refresh with fixed install paths and compares the value left behind and the end of the last
 * log line. SetUp has to run first: it sets the autolaunch key and opens the log in the scratch
 * folder that LastLogLine reads.
 */
#include "installer/engine/install_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/files/file_utils.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"

namespace {

const wchar_t kRunName[] = L"MivoRegistryTest";

class InstallRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.ok());
    app_.MutableProductInfo().name_en = L"Mivo";
    app_.MutableProductInfo().autolaunch_key = kRunName;
    app_.InitLog(scratch_.path(), L"registry", false);
    paths_.installDir = L"C:\\Apps\\Mivo\\";
    paths_.launcherPath = L"C:\\Apps\\Mivo\\Mivo.exe";
  }
  void TearDown() override { OpenLogFile(L"", L""); }

  std::string LastLogLine() {
    std::string text;
    Utils::ReadFileToString(scratch_.Join(L"Mivo-registry.log"), &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // With a single line, rfind gives npos and npos + 1 wraps to 0, so the whole text is returned.
    return text.substr(text.rfind('\n') + 1);
  }

  CTestScratchDir scratch_;
  CScopedRegistryOverride registry_;
  CTestOrvelApp app_;
  InstallPaths paths_;
};

TEST_F(InstallRegistryTest, RefreshAutoRunValuePointsOnlyOurOwnRunValueAtTheLauncher) {
  const wchar_t kRepointed[] = L"\"C:\\Apps\\Mivo\\Mivo.exe\"";
  // A value that already names the launcher is kept, even in another letter case or unquoted. One
  // naming an executable below the install directory becomes kRepointed, and one elsewhere is
  // kept.
  const struct {
    const wchar_t* before;  // null: no Run value
    const wchar_t* after;
    const char* log_line;
  } cases[] = {
      {nullptr, nullptr, "auto run off"},
      {L"\"\" --hidden", L"\"\" --hidden", "auto run off"},
      {L"\"c:\\apps\\MIVO\\mivo.exe\" --hidden", L"\"c:\\apps\\MIVO\\mivo.exe\" --hidden", "auto run no change"},
      {L"C:\\Apps\\Mivo\\Mivo.exe", L"C:\\Apps\\Mivo\\Mivo.exe", "auto run no change"},
      // A main executable inside the install directory: the launcher starts it instead.
      {L"\"C:\\Apps\\Mivo\\app\\Mivo.exe\" --autostart", kRepointed, "update auto run info"},
      {L"C:\\APPS\\Mivo\\1.0.0\\Mivo.exe", kRepointed, "update auto run info"},
      {L"\"D:\\Other\\Mivo.exe\"", L"\"D:\\Other\\Mivo.exe\"", "cur auto run dir is not same parent"},
  };
  for (const auto& c : cases) {
    // Each case starts with no value, which the null case relies on.
    Utils::DeleteRunValue(kRunName);
    if (c.before) {
      ASSERT_TRUE(Utils::SetRunValue(kRunName, c.before));
    }
    RefreshAutoRunValue(paths_);
    const std::wstring context = c.before ? c.before : L"(none)";
    EXPECT_EQ(c.after ? c.after : L"", Utils::GetRunValue(kRunName)) << context;
    const std::string line = LastLogLine();
    // Only the line's tail is compared. min keeps substr in range when the line is shorter than
    // the expected text.
    EXPECT_EQ(c.log_line, line.substr(line.size() - std::min(line.size(), strlen(c.log_line)))) << line;
  }
}

}  // namespace
