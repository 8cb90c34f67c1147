/*
 * Tests the builder's pid parsing and config copying, and the env's bit-set routing of contexts
 * and metrics with their JSON forms. Warnings are checked through the captured log.
 */
#include "monitor_sdk/env/veltrin_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "monitor_sdk/env/veltrin_env_builder.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

TEST(VeltrinEnvBuilderTest, SetPidParsesLikeTheUnsignedConversion) {
  TestLogCapture log;
  struct Case {
    const char* text;
    int32_t pid;
    const char* line;
  };
  // Each case gives the text, the pid expected after it and an optional log line; 77 means the
  // earlier value stayed.
  const Case cases[] = {
      {nullptr, 77, nullptr},
      {"", 77, "Empty pid parameter"},
      {"abc", 77, "Wrong pid parameter: abc"},
      {"99999999999999999999999", 77, "Wrong pid parameter: 99999999999999999999999"},
      {"  1234x", 1234, nullptr},
      {"+42", 42, nullptr},
      {"4294967297", 1, nullptr},  // low 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    TestLogCapture::Clear();
    VeltrinEnvBuilder builder(7777, "Mivo");
    // Sets a known pid first so a rejected text can be seen to leave it.
    builder.SetPid("77");
    builder.SetPid(c.text);
    EXPECT_EQ(builder.config().pid, c.pid);
    if (c.line) {
      EXPECT_TRUE(TestLogCapture::Contains(c.line));
    }
  }
}

TEST(VeltrinEnvBuilderTest, BuildCopiesTheConfig) {
  TestLogCapture log;
  // A non-ASCII UTF-8 name checks the conversion to UTF-16.
  VeltrinEnvBuilder builder(7777, "Mivo \xE6\x97\xA5");
  builder.SetPid("4242")->SetProcessType("Mivo")->AddRecordContext("k", "v");
  // The same key again replaces its value.
  builder.AddRecordContext("k", "w");
  builder.AddRecordContext(nullptr, "x");
  EXPECT_TRUE(TestLogCapture::Contains("AddRecordContext passes nullptr"));
  std::shared_ptr<VeltrinEnv> env = builder.Build();
  EXPECT_EQ(env->aid(), 7777);
  EXPECT_EQ(env->pid(), 4242);
  EXPECT_EQ(env->instance_name(), L"Mivo \u65e5");
  EXPECT_EQ(env->process_type(), L"Mivo");
  EXPECT_EQ(env->GetRecordContext(), (TextMap{{"k", "w"}}));
  // No crash context was added, so Build stored none.
  EXPECT_TRUE(env->GetContext(kCrashType).empty());

  builder.AddCrashContext("c", "1");
  // A later Build sees the crash context added since.
  EXPECT_EQ(builder.Build()->GetContext(kCrashType), (TextMap{{"c", "1"}}));
}

TEST(VeltrinEnvTest, ContextsAndMetricsFollowTheTypeBits) {
  TestLogCapture log;
  VeltrinEnv env;
  env.SetContext(kCrashType | kJankType, "k", "v");
  // 16 matches none of the four bits, so nothing is stored.
  env.SetContext(16, "ignored", "v");
  env.SetMetric(kFullDumpType, "m", 1.5);
  EXPECT_EQ(env.GetContext(kCrashType), (TextMap{{"k", "v"}}));
  EXPECT_EQ(env.GetContext(kJankType), (TextMap{{"k", "v"}}));
  EXPECT_TRUE(env.GetContext(kGwpAsanType).empty());
  EXPECT_EQ(env.GetMetrics(kFullDumpType), (MetricMap{{"m", 1.5}}));

  // 3 is two bits, so it has no name and is logged as invalid.
  EXPECT_TRUE(env.GetContext(3).empty());
  EXPECT_TRUE(TestLogCapture::Contains("Invalid context type: 3 when get context info"));

  EXPECT_EQ(env.GetContextJson(kCrashType), "{\n\t\"k\" : \"v\"\n}\n");
  EXPECT_EQ(env.GetMetricsJson(kFullDumpType), "{\n\t\"m\" : 1.5\n}\n");
  // An empty map gives empty text.
  EXPECT_EQ(env.GetContextJson(kGwpAsanType), "");
}

}  // namespace
}  // namespace veltrin
