/*
 * Tests VeltrinLog, VeltrinDebugLog and DebugOutput. Each test installs collectors for both
 * outputs and turns debug mode and the trsk log on or off as it needs.
 */
#include "monitor_sdk/base/veltrin_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/base/process_state.h"

namespace veltrin_base {
namespace {

// These are globals because both sinks are plain function pointers and cannot capture.
std::vector<std::wstring> g_debug_lines;
struct TrskLine {
  int level;
  std::string tag;
  std::string text;
};
std::vector<TrskLine> g_trsk_lines;

void CollectDebug(const std::wstring& line) { g_debug_lines.push_back(line); }
void CollectTrsk(int level, const char* tag, const std::string& text) {
  g_trsk_lines.push_back(TrskLine{level, tag, text});
}

class VeltrinLogTest : public testing::Test {
 protected:
  void SetUp() override {
    g_debug_lines.clear();
    g_trsk_lines.clear();
    SetDebugOutputSinkForTesting(&CollectDebug);
    SetTrskLineWriter(&CollectTrsk);
  }
  // Restores the defaults, so later tests neither log into these vectors nor run in debug mode.
  void TearDown() override {
    SetDebugModeForTesting(false);
    SetTrskOpen(false);
    SetDebugOutputSinkForTesting(nullptr);
    SetTrskLineWriter(nullptr);
  }
};

// With debug mode off and the trsk log closed, no call formats or writes anything.
TEST_F(VeltrinLogTest, NobodyListeningFormatsNothing) {
  // Formatting this would read through an unmapped pointer and crash.
  const char* bad_text = reinterpret_cast<const char*>(1);
  VeltrinLog(kVltError, "vlt", "%s", bad_text);
  VeltrinDebugLog("vlt", "%s", bad_text);
  DebugOutput("vlt", "x");
  EXPECT_TRUE(g_debug_lines.empty());
  EXPECT_TRUE(g_trsk_lines.empty());
}

TEST_F(VeltrinLogTest, DebugModeWritesTaggedLineToDebugger) {
  SetDebugModeForTesting(true);
  VeltrinLog(kVltInfo, "vlt", "x=%d", 5);
  ASSERT_EQ(1u, g_debug_lines.size());
  EXPECT_EQ(L"[vlt] x=5\r\n", g_debug_lines[0]);
  EXPECT_TRUE(g_trsk_lines.empty());
}

// When both are on, the trsk writer gets the level, the tag and the UTF-8 text unchanged; 1LL <<
// 40 prints as 1099511627776.
TEST_F(VeltrinLogTest, OpenTrskLogTakesTheLineInsteadOfDebugger) {
  SetDebugModeForTesting(true);
  SetTrskOpen(true);
  VeltrinLog(kVltWarning, "vlt_env", "%s %lld", "\xC3\xA9", 1LL << 40);
  ASSERT_EQ(1u, g_trsk_lines.size());
  EXPECT_EQ(kVltWarning, g_trsk_lines[0].level);
  EXPECT_EQ("vlt_env", g_trsk_lines[0].tag);
  EXPECT_EQ("\xC3\xA9 1099511627776", g_trsk_lines[0].text);
  EXPECT_TRUE(g_debug_lines.empty());
}

// The 200000 bytes are cut to 102399, which is the 102400-byte buffer less its terminator.
TEST_F(VeltrinLogTest, DebugLogIsCutToItsBuffer) {
  SetDebugModeForTesting(true);
  const std::string big(200000, 'a');
  VeltrinDebugLog("t", "%s", big.c_str());
  ASSERT_EQ(1u, g_debug_lines.size());
  EXPECT_EQ(L"[t] " + std::wstring(102399, L'a') + L"\r\n", g_debug_lines[0]);
}

// The bytes E2 82 AC decode to U+20AC, and the lone FF byte becomes U+FFFD.
TEST_F(VeltrinLogTest, DebugOutputConvertsUtf8) {
  SetDebugModeForTesting(true);
  DebugOutput("t", "\xE2\x82\xAC \xFF");
  ASSERT_EQ(1u, g_debug_lines.size());
  EXPECT_EQ(L"[t] \x20AC \xFFFD\r\n", g_debug_lines[0]);
}

}  // namespace
}  // namespace veltrin_base
