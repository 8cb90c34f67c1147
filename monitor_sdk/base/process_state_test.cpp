/*
 * Tests the process-wide state: exact matching of the debug switch file, the once-only debug read
 * tied to the work dir, global context storage and its JSON, and the trsk flag. Tests put back the
 * process-wide values they change, because that state outlives each test.
 */
#include "monitor_sdk/base/process_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {
namespace {

// Binary mode writes the content byte for byte, which keeps the "\n" and "\r\n" rows distinct.
void WriteSwitch(const FilePath& dir, const std::string& content) {
  std::ofstream out(dir.Append(L"vlt_debug_config").value().c_str(), std::ios::binary);
  out << content;
}

// Only the exact content turns debug on; a trailing newline, a leading space, another value or an
// empty file do not.
TEST(ProcessStateTest, SwitchFileContentTable) {
  struct Case {
    bool present;
    std::string content;
    bool debug;
  } cases[] = {
      {false, "", false},
      {true, "is_debug_mode=true", true},
      {true, "is_debug_mode=true\r\n", false},
      {true, "is_debug_mode=true\n", false},
      {true, " is_debug_mode=true", false},
      {true, "is_debug_mode=false", false},
      {true, "", false},
  };
  for (const Case& c : cases) {
    // A fresh temp dir per row keeps one row's file from affecting the next.
    ScopedTempDir dir;
    if (c.present) WriteSwitch(dir.path(), c.content);
    EXPECT_EQ(c.debug, ReadDebugSwitchFile(dir.path())) << c.present << " " << c.content;
  }
  EXPECT_FALSE(ReadDebugSwitchFile(FilePath()));
}

// The one-time read of the switch file can be used up only once per process, so the
// whole life of the flag is one test.
TEST(ProcessStateTest, DebugModeIsReadOnceAfterWorkDirIsKnown) {
  ScopedTempDir dir;
  WriteSwitch(dir.path(), "is_debug_mode=true");
  EXPECT_FALSE(IsDebugMode());  // no work dir yet: does not use up the one read
  SetProcessWorkDir(dir.path());
  EXPECT_EQ(dir.path(), GetProcessWorkDir());
  // The first call after the work dir is set reads the file.
  EXPECT_TRUE(IsDebugMode());
  ::DeleteFileW(dir.path().Append(L"vlt_debug_config").value().c_str());
  // Deleting the file changes nothing, because the one read already happened and its result is
  // kept.
  EXPECT_TRUE(IsDebugMode());
  SetProcessWorkDir(FilePath());
  // This restores the work dir and the flag; the once flag stays used for the rest of the process.
  SetDebugModeForTesting(false);
}

std::vector<std::string> g_lines;
void Collect(int level, const char* tag, const std::string& text) {
  g_lines.push_back(std::to_string(level) + " " + tag + " " + text);
}

TEST(ProcessStateTest, GlobalContexts) {
  AddGlobalContext(kCrashContext | kGwpAsanContext, "k", "v");
  // Overwriting the crash context leaves the gwp_asan copy at "v", so the maps are independent per
  // type.
  AddGlobalContext(kCrashContext, "k", "w");
  EXPECT_EQ((TextMap{{"k", "w"}}), GetGlobalContext(kCrashContext));
  EXPECT_EQ((TextMap{{"k", "v"}}), GetGlobalContext(kGwpAsanContext));
  EXPECT_TRUE(GetGlobalContext(kJankContext).empty());
  EXPECT_EQ("", GetGlobalContextJson(kJankContext));
  // The expected JSON shows tab indentation and the " : " separator of the escaped styled form.
  EXPECT_EQ("{\n\t\"k\" : \"v\"\n}", GetGlobalContextJson(kGwpAsanContext));

  // The warning is visible only with trsk open and a writer installed. It arrives at level 3 with
  // the tag "vlt_env".
  SetTrskOpen(true);
  SetTrskLineWriter(&Collect);
  EXPECT_TRUE(GetGlobalContext(8).empty());
  SetTrskLineWriter(nullptr);
  SetTrskOpen(false);
  ASSERT_EQ(1u, g_lines.size());
  EXPECT_EQ("3 vlt_env Invalid context type: 8 when get context info", g_lines[0]);
}

TEST(ProcessStateTest, TrskFlag) {
  EXPECT_FALSE(IsTrskOpen());
  SetTrskOpen(true);
  EXPECT_TRUE(IsTrskOpen());
  SetTrskOpen(false);
}

}  // namespace
}  // namespace veltrin_base
