/*
 * Tests LogMessage routing and the stream log switch. SDK log lines are captured through the
 * line-writer hook and debugger lines through an output sink. The fixture installs both collectors
 * and opens trsk before each test. It resets debug mode, the switch and the hooks afterward,
 * because all of them are process-wide.
 */
#include "monitor_sdk/base/log_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {
namespace {

std::vector<std::wstring> g_debug_lines;
std::vector<std::string> g_sdk_lines;

void CollectDebug(const std::wstring& line) { g_debug_lines.push_back(line); }
void CollectSdk(int level, const char* tag, const std::string& text) {
  // Each captured line is "level tag text", so one string comparison checks all three.
  g_sdk_lines.push_back(std::to_string(level) + " " + tag + " " + text);
}

// SDK log lines are observed through the trsk hook, debugger lines through the sink.
class LogMessageTest : public testing::Test {
 protected:
  void SetUp() override {
    g_debug_lines.clear();
    g_sdk_lines.clear();
    SetDebugOutputSinkForTesting(&CollectDebug);
    SetTrskLineWriter(&CollectSdk);
    SetTrskOpen(true);
  }
  void TearDown() override {
    SetTrskOpen(false);
    SetDebugModeForTesting(false);
    SetStreamLogSwitch(false, 0);
    SetTrskLineWriter(nullptr);
    SetDebugOutputSinkForTesting(nullptr);
  }
};

// The non-ASCII character checks that the FilePath stream operator carries it through to the
// debugger line unchanged.
const FilePath kPath(L"C:\\dir\\r\x00E9.dat");

// With the minimum at 0, every line is built. Outside debug mode, only the coded warning (level 3,
// code 5 from ERROR_ACCESS_DENIED) and the plain error (level 4) reach the SDK log. The info and
// plain warning lines are dropped.
TEST_F(LogMessageTest, OutsideDebugModeOnlyErrorsAndCodedLinesReachSdkLog) {
  VLT_LOG(kLogInfo) << "[Veltrin] Read full data in " << kPath;
  VLT_LOG(kLogWarning) << "quiet";
  ::SetLastError(ERROR_ACCESS_DENIED);
  VLT_PLOG(kLogWarning) << "Failed to delete uploaded file";
  VLT_LOG(kLogError) << "broken " << 7;
  EXPECT_TRUE(g_debug_lines.empty());
  EXPECT_EQ((std::vector<std::string>{
                "3 vlt_core Failed to delete uploaded file, error code: 5",
                "4 vlt_core broken 7",
            }),
            g_sdk_lines);
}

TEST_F(LogMessageTest, DebugModeSendsInfoToDebugger) {
  SetDebugModeForTesting(true);
  VLT_LOG(kLogInfo) << "[Veltrin] Read full data in " << kPath;
  ASSERT_EQ(1u, g_debug_lines.size());
  // The expected text shows that debugger output adds the tag in brackets and a CRLF.
  EXPECT_EQ(L"[vlt_core] [Veltrin] Read full data in C:\\dir\\r\x00E9.dat\r\n", g_debug_lines[0]);
}

// count() increments only when the streamed expression is evaluated. While the switch is off,
// VLT_DLOG skips it. With a minimum of warning, both info lines fail the level check, VLT_LOG
// included, so built stays 0.
TEST_F(LogMessageTest, DebugOnlyLinesNeedTheSwitch) {
  int built = 0;
  auto count = [&built] { return ++built; };
  VLT_DLOG(kLogError) << "not built " << count();
  EXPECT_EQ(0, built);
  EXPECT_TRUE(g_sdk_lines.empty());

  SetStreamLogSwitch(true, kLogWarning);
  VLT_DLOG(kLogInfo) << "below minimum " << count();
  VLT_LOG(kLogInfo) << "below minimum " << count();
  EXPECT_EQ(0, built);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  VLT_DPLOG(kLogError) << "built " << count();
  EXPECT_EQ(1, built);
  // "built 1" comes from count's first return; code 2 comes from ERROR_FILE_NOT_FOUND, set just
  // before.
  EXPECT_EQ((std::vector<std::string>{"4 vlt_core built 1, error code: 2"}), g_sdk_lines);
}

// This test uses no fixture, so it restores the switch by hand at the end.
TEST(StreamLogSwitchTest, Predicates) {
  EXPECT_FALSE(IsStreamLoggable(kLogError));
  EXPECT_TRUE(StreamLogLevelPasses(kLogInfo));
  SetStreamLogSwitch(true, kLogWarning);
  EXPECT_FALSE(IsStreamLoggable(kLogInfo));
  EXPECT_TRUE(IsStreamLoggable(kLogWarning));
  EXPECT_FALSE(StreamLogLevelPasses(kLogInfo));
  // With the switch off, IsStreamLoggable is false at every severity, while StreamLogLevelPasses
  // still applies the stored minimum.
  SetStreamLogSwitch(false, kLogWarning);
  EXPECT_FALSE(IsStreamLoggable(kLogError));
  EXPECT_TRUE(StreamLogLevelPasses(kLogError));
  SetStreamLogSwitch(false, 0);
}

}  // namespace
}  // namespace veltrin_base
