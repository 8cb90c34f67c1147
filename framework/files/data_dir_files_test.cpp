/*
 * Tests the data-directory files against a scratch folder set as LOCALAPPDATA, with the product's
 * relative data directory set to Mivo\User Data. Every call therefore resolves to
 * <scratch>\Mivo\User Data, and DataFile builds those same paths. Each test reads or writes the
 * files directly to check their stored form: the channel's fallbacks, the report's line layout,
 * the marker's bytes and where a moved report ends up.
 */
#include "framework/files/data_dir_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"
#include "framework/text/string_utils.h"
#include "framework/text/time_utils.h"

namespace {

class DataDirFiles : public ::testing::Test {
 protected:
  // Members are built in declaration order, so scratch_ exists before its path is put into
  // LOCALAPPDATA.
  DataDirFiles() : local_app_data_(L"LOCALAPPDATA", scratch_.path()) {
    app_.MutableProductInfo().data_dir = L"Mivo\\User Data";
  }

  std::wstring DataFile(const std::wstring& name) { return scratch_.Join(L"Mivo\\User Data\\" + name); }

  CTestScratchDir scratch_;
  CScopedEnvVar local_app_data_;
  CTestOrvelApp app_;
};

TEST_F(DataDirFiles, ReadInstallChannel) {
  // There is no channel_name file yet, so the channel is empty.
  EXPECT_EQ(L"", ProjUtils::ReadInstallChannel());
  const struct {
    std::string file;
    const wchar_t* expected;
  } cases[] = {
      {"{\"channel_name\":\"301\"}", L"301"},
      {"301", L"301"},
      {"{\"CHANNEL_NAME\":\"1051\",\"x\":1}", L"1051"},
      {"{\"other\":\"301\"}", L"{\"other\":\"301\"}"},
      {"{\"channel_name\":\"\"}", L"{\"channel_name\":\"\"}"},
      {"{\"channel_name\":301}", L"{\"channel_name\":301}"},
      {"\xe6\xb8\xa0\xe9\x81\x93", L"\x6e20\x9053"},
      {std::string("\0\0", 2), L""},
      {"", L""},
  };
  // Each case relies on the write replacing the previous case's text. A JSON object is used only
  // when channel_name, matched without regard to case, holds a non-empty string; any other text
  // comes back whole, and two NUL bytes or an empty file give empty.
  for (const auto& c : cases) {
    ASSERT_GE(Utils::WriteStringToFile(DataFile(L"channel_name"), c.file, false), 0);
    EXPECT_EQ(c.expected, ProjUtils::ReadInstallChannel()) << c.file.c_str();
  }
}

TEST_F(DataDirFiles, ReadInstallChannelWithoutADataDirectoryReadsNothing) {
  // A file where the data directory should be: it cannot be made.
  ASSERT_GE(Utils::WriteStringToFile(scratch_.Join(L"blocker"), "x", false), 0);
  CScopedEnvVar blocked(L"LOCALAPPDATA", scratch_.Join(L"blocker"));
  ASSERT_GE(Utils::WriteStringToFile(scratch_.Join(L"channel_name"), "301", false), 0);
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  // The current directory holds a channel_name of "301", so an empty result shows the lookup never
  // falls back to a relative path.
  ASSERT_TRUE(SetCurrentDirectoryW(scratch_.path().c_str()));
  const std::wstring channel = ProjUtils::ReadInstallChannel();
  // This is restored before the check, so later tests run in the earlier current directory
  // whatever the result.
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(L"", channel);
}

TEST_F(DataDirFiles, AppendUpdateReportAddsOneLinePerCall) {
  // These two times bracket both appends, so each line's timestamp must fall between them.
  const int64_t before_ms = Utils::GetCurrentTimeMs();
  ProjUtils::AppendUpdateReport(L"Mivo\\User Data", "update_launcher_run_task", "", "version",
                                "1.33.7", "ret", std::to_string(static_cast<long>(E_FAIL)));
  ProjUtils::AppendUpdateReport(L"Mivo\\User Data", "update_launcher_drag_file", "", "file_ex",
                                "lnk", "", "");
  const int64_t after_ms = Utils::GetCurrentTimeMs();

  std::string text;
  ASSERT_GT(Utils::ReadFileToString(DataFile(L"update\\update_report.json"), &text), 0);
  std::vector<std::string> lines;
  size_t start = 0;
  // After the loop, start sits just past the last LF, so it equals the size only when the text
  // ends in LF with nothing after it.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(text.size(), start) << "every line ends in a single LF";
  ASSERT_EQ(2u, lines.size());

  // These fix the key order and names (extra1_val, not extra1_value), empty strings for unused
  // fields, and E_FAIL written as the signed decimal -2147467259.
  const std::string prefixes[] = {
      "{\"event_name\":\"update_launcher_run_task\",\"fail_reason\":\"\",\"extra1_key\":\"version\","
      "\"extra1_val\":\"1.33.7\",\"extra2_key\":\"ret\",\"extra2_val\":\"-2147467259\",\"timestamp\":",
      "{\"event_name\":\"update_launcher_drag_file\",\"fail_reason\":\"\",\"extra1_key\":\"file_ex\","
      "\"extra1_val\":\"lnk\",\"extra2_key\":\"\",\"extra2_val\":\"\",\"timestamp\":",
  };
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(prefixes[i], lines[i].substr(0, prefixes[i].size()));
    ScopedJson line(cJSON_Parse(lines[i].c_str()));
    const cJSON* timestamp = cJSON_GetObjectItem(line.get(), "timestamp");
    ASSERT_TRUE(cJSON_IsNumber(timestamp)) << lines[i];
    // The timestamp is in seconds, so times 1000 gives ms; one ms of slack on each side allows for
    // rounding.
    EXPECT_GE(timestamp->valuedouble * 1000, before_ms - 1);
    EXPECT_LE(timestamp->valuedouble * 1000, after_ms + 1);
  }
}

TEST_F(DataDirFiles, DeleteDataMarkerRoundTrip) {
  const std::wstring data_dir = L"Mivo\\User Data";
  EXPECT_EQ(L"", ProjUtils::FindDeleteElectronDataTask(data_dir, true));
  // An empty name is refused rather than stored.
  EXPECT_FALSE(ProjUtils::MarkDeleteElectronData(data_dir, L""));

  ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(data_dir, L"Old Mivo"));
  ASSERT_TRUE(ProjUtils::MarkDeleteElectronData(data_dir, L"Mivo \x65e7"));
  std::string stored;
  // The comparison is byte for byte: the marker holds only the UTF-8 name, with no newline or
  // terminator.
  EXPECT_GT(Utils::ReadFileToString(DataFile(L"delete_electron_data.task"), &stored), 0);
  EXPECT_EQ("Mivo \xe6\x97\xa7", stored) << "the last mark replaces the first, as UTF-8";

  // Without remove_marker the marker stays, so the next Find still sees it; that call removes it.
  EXPECT_EQ(L"Mivo \x65e7", ProjUtils::FindDeleteElectronDataTask(data_dir, false));
  EXPECT_EQ(L"Mivo \x65e7", ProjUtils::FindDeleteElectronDataTask(data_dir, true));
  EXPECT_EQ(L"", ProjUtils::FindDeleteElectronDataTask(data_dir, true)) << "the marker went";
}

TEST_F(DataDirFiles, MoveUpdateReportKeepsEveryLine) {
  const std::wstring data_dir = L"Mivo\\User Data";
  const std::wstring target = scratch_.Join(L"moved\\reports");
  EXPECT_FALSE(ProjUtils::MoveUpdateReport(data_dir, target)) << "no report yet";

  ProjUtils::AppendUpdateReport(data_dir, "first", "", "", "", "", "");
  // moved\reports does not exist yet and is created; afterwards the source report must be gone.
  ASSERT_TRUE(ProjUtils::MoveUpdateReport(data_dir, target));
  const std::wstring source = DataFile(L"update\\update_report.json");
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(source.c_str()));

  // A report already at the target gets the new lines after its own.
  ProjUtils::AppendUpdateReport(data_dir, "second", "", "", "", "", "");
  // A report is already at the target, so the new lines are appended and "first" must come before
  // "second".
  ASSERT_TRUE(ProjUtils::MoveUpdateReport(data_dir, target));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(source.c_str()));
  std::string text;
  ASSERT_GT(Utils::ReadFileToString(Utils::JoinPath(target, L"update_report.json"), &text), 0);
  const size_t first = text.find("\"first\"");
  const size_t second = text.find("\"second\"");
  EXPECT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, second);
  EXPECT_LT(first, second);

  // Moved onto itself, in another spelling: nothing is lost or doubled.
  ProjUtils::AppendUpdateReport(data_dir, "third", "", "", "", "", "");
  std::string before;
  ASSERT_GT(Utils::ReadFileToString(source, &before), 0);
  // The target is the source's own update folder, spelled in other case and with a trailing
  // backslash; the move succeeds and the file stays exactly as it was.
  EXPECT_TRUE(ProjUtils::MoveUpdateReport(data_dir, scratch_.Join(L"MIVO\\user data\\update\\")));
  std::string after;
  ASSERT_GT(Utils::ReadFileToString(source, &after), 0);
  EXPECT_EQ(before, after);
}

}  // namespace
