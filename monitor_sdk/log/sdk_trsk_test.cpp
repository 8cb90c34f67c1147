/*
 * Checks the trsk sink end to end: how it behaves before any open, a single successful open, lines
 * reaching the log and the debugger, and which files ListTrskFiles returns for given time spans.
 * The sink opens only once per process, so the first test runs as one ordered sequence. The second
 * test checks start-time parsing on its own. Debugger output is captured into g_debug_lines
 * through the test sink hook.
 */
#include "monitor_sdk/log/sdk_trsk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/testing/trsk_log_lines.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

std::vector<std::wstring> g_debug_lines;
void CollectDebug(const std::wstring& line) { g_debug_lines.push_back(line); }

// Substring match, since decoded lines carry more than the logged text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void SetLastWrite(const FilePath& path, int64_t unix_ms) {
  veltrin_base::ScopedFileHandle file(::CreateFileW(path.value().c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.is_valid());
  // unix_ms*10000 gives FILETIME's 100-ns units. The sum is then split into the low and high
  // 32-bit halves that FILETIME holds.
  const int64_t ticks = unix_ms * 10000 + 116444736000000000LL;
  FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
}

// The sink opens once per process, so one story runs from "not open" to "open".
TEST(SdkTrskTest, OpensOnceWritesFlushesAndLists) {
  veltrin_base::SetDebugOutputSinkForTesting(&CollectDebug);
  veltrin_base::SetDebugModeForTesting(true);
  // Before any open, listing returns nothing and writes one error line to the debugger, since
  // debug mode is on.
  EXPECT_TRUE(ListTrskFiles(0, 1LL << 40).empty());
  EXPECT_EQ(1u, g_debug_lines.size());
  EXPECT_NE(std::wstring::npos,
            g_debug_lines[0].find(L"[veltrin_trsk] Error: can't get trsk files since trsk "
                                  L"doesn't be initialized"));
  WriteSdkTrskLine(2, "t", "dropped");  // not open: nothing happens
  FlushSdkTrsk();
  FilePath root;
  std::string process;
  // Not open: root stays default-constructed and empty.
  GetSdkTrskInfo(&root, &process);
  EXPECT_TRUE(root.empty());
  // An empty dir fails even though no log is open yet.
  EXPECT_FALSE(OpenSdkTrsk(L"", L"app", nullptr, nullptr, true, true, 100, 14));

  TestTempDir dir;
  // The process name carries a non-ASCII character and is expected back as the UTF-8 form of the
  // same text.
  ASSERT_TRUE(OpenSdkTrsk(dir.path().value(), L"app \x65E5", "2.0.0", nullptr,
                          /*also_debug=*/true, /*lock_guard=*/true, 100, 3650));
  TestTempDir other;
  // Already open: a second open with another folder fails and the first root stays.
  EXPECT_FALSE(OpenSdkTrsk(other.path().value(), L"second", nullptr, nullptr, false, true, 1, 1));
  GetSdkTrskInfo(&root, &process);
  EXPECT_EQ(dir.path().Append(L"trsk"), root);
  EXPECT_EQ("app \xE6\x97\xA5", process);

  // The SDK's own lines reach the log once the API has marked it open; with also_debug set
  // the debugger sees them only in debug mode.
  veltrin_base::SetTrskOpen(true);
  g_debug_lines.clear();
  veltrin_base::VeltrinLog(veltrin_base::kVltWarning, "vlt_test", "debug on %d", 1);
  // With debug mode on, one debug line appears.
  EXPECT_EQ(1u, g_debug_lines.size());
  veltrin_base::SetDebugModeForTesting(false);
  veltrin_base::VeltrinLog(veltrin_base::kVltWarning, "vlt_test", "debug off %d", 2);
  WriteSdkTrskLine(veltrin_base::kVltFatal, "vlt_test", "fatal line");
  // Still one line: neither the debug-off line nor the fatal line reached the debugger.
  EXPECT_EQ(1u, g_debug_lines.size());
  FlushSdkTrsk();
  veltrin_base::SetTrskOpen(false);

  const FilePath log_dir = root.Append(L"log");
  // Read after the flush above, so every line written so far is on disk.
  const std::vector<std::string> lines = DecodeLogLines(log_dir);
  EXPECT_TRUE(HasLine(lines, "Trsk init in process app \xE6\x97\xA5"));
  EXPECT_TRUE(HasLine(lines, "debug on 1"));
  EXPECT_TRUE(HasLine(lines, "debug off 2"));
  EXPECT_TRUE(HasLine(lines, "fatal line"));
  EXPECT_FALSE(HasLine(lines, "dropped"));

  // Listing: the span [start in name, last write] must meet [from, to].
  const std::vector<FilePath> real = ListTrskFiles(0, 1LL << 40);
  // A wide span lists the log's own hot files, and each listed path must exist.
  ASSERT_FALSE(real.empty());
  for (const FilePath& path : real) EXPECT_TRUE(veltrin_base::PathExists(path)) << path.AsUTF8();

  // The sample's start from its name is 1714550400000 ms, and its last write is set to
  // 1714554000000 ms. The cache file fails the suffix test, the no_start name has no start time,
  // and the directory named like a hot file is skipped, so only the sample can match the spans
  // below.
  const FilePath sample = log_dir.Append(L"2024_05_01_1714550400000__app__default.trsk.hot");
  ASSERT_TRUE(WriteTestFile(sample, "x"));
  SetLastWrite(sample, 1714554000000);
  ASSERT_TRUE(WriteTestFile(log_dir.Append(L"2024_05_01_1714550400000__app__default.trsk.cache"), "x"));
  ASSERT_TRUE(WriteTestFile(log_dir.Append(L"no_start.trsk.hot"), "x"));
  ASSERT_TRUE(veltrin_base::CreateDirectory(log_dir.Append(L"2024_05_01_1714550400000_.trsk.hot")));
  const struct {
    int64_t from;
    int64_t to;
    bool listed;
  } kSpans[] = {
      {1714550000, 1714551000, true},
      {1714553000, 1714560000, true},
      {1714554000, 1714554000, true},
      {1714554001, 1714560000, false},
      {1714500000, 1714550399, false},
  };
  // The sample spans 1714550400 to 1714554000 s. The third row shows both ends are inclusive,
  // since the last write equals from*1000. The fourth row is excluded because 1714554000000 <
  // 1714554001000, and the fifth because 1714550400000 > 1714550399000. The expected counts leave
  // no room for the real log files.
  for (const auto& span : kSpans) {
    const std::vector<FilePath> listed = ListTrskFiles(span.from, span.to);
    ASSERT_EQ(span.listed ? 1u : 0u, listed.size()) << span.from;
    if (span.listed) {
      EXPECT_EQ(sample, listed[0]);
    }
  }
  veltrin_base::SetDebugOutputSinkForTesting(nullptr);
}

// The second name has no numbers before the suffix and the third has a non-number in third place,
// so fewer than four numbers are read and both give 0.
TEST(SdkTrskTest, StartTimeComesFromTheName) {
  EXPECT_EQ(1714550400000u, TrskFileStartTime(L"2024_05_01_1714550400000__app__default.trsk.hot"));
  EXPECT_EQ(0u, TrskFileStartTime(L"default.trsk.hot"));
  EXPECT_EQ(0u, TrskFileStartTime(L"2024_05_x_1.trsk.hot"));
}

}  // namespace
}  // namespace veltrin
