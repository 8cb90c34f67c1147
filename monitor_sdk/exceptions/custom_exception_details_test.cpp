/*
 * Checks the JSON written by ConvertCustomExceptionToDetails by parsing it back with JsonCpp. One
 * test builds a fully filled exception, with a crash context on the instance and one in the
 * process-wide context, and checks each part of the output. The other uses a default exception to
 * show that empty lists become null, empty group values become "", and empty maps are left out.
 */
#include "monitor_sdk/exceptions/custom_exception_details.h"

#include <json/json.h>
#include <gtest/gtest.h>

#include <cstring>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/env/veltrin_env_builder.h"

namespace veltrin {
namespace {

// Parse errors are ignored and leave a null value, so a bad text fails the checks that follow
// rather than stopping the test.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

TEST(CustomExceptionDetailsTest, WritesExceptionStacksImagesContextsAndMetrics) {
  VeltrinEnvBuilder builder(7777, "Mivo");
  builder.AddCrashContext("k", "v");
  const std::shared_ptr<VeltrinEnv> env = builder.Build();
  veltrin_base::AddGlobalContext(veltrin_base::kCrashContext, "g", "h");

  CustomException e;
  e.reason = "r \xE6\x97\xA5";
  e.extra_info = "x";
  e.group_values = {"12", "7"};
  e.metrics = {{"m", 2.5}};
  ExceptionThread thread;
  thread.thread_id = 5;
  thread.thread_name = "main";
  // The first frame needs more than 32 bits, which shows that frames go through Json::UInt64
  // intact.
  thread.frames = {0x7FF612340000ull, 16};
  // The second, default thread has no frames, so its "frames" is expected to be null.
  e.stacks = {thread, ExceptionThread()};
  ModuleRecord image = MakeEmptyModuleRecord();
  image.start = 0x140000000ull;
  image.end = 0x140010000ull;
  image.filesize = 0x10000;
  std::strcpy(image.name, "Mivo.exe");
  std::strcpy(image.uuid, "0123456789ABCDEF0123456789ABCDEF2");
  image.is_app = true;
  e.images = {image};

  const std::string text = ConvertCustomExceptionToDetails(*env, e);
  // Styled, members in name order, UTF-8 kept as it is.
  EXPECT_EQ(0u, text.find("{\n\t\"context\" : "));
  // The reason's non-ASCII bytes must appear as they are, not as escapes.
  EXPECT_NE(std::string::npos, text.find("\"r \xE6\x97\xA5\""));
  const Json::Value v = Parse(text);
  const Json::Value& x = v["exception"];
  EXPECT_EQ("custom", x["type"].asString());
  EXPECT_EQ("threads", x["group_type"].asString());
  EXPECT_EQ("12,7", x["group_value"].asString());
  EXPECT_EQ("x", x["extra_info"].asString());
  ASSERT_EQ(2u, x["stacks"].size());
  EXPECT_EQ(5u, x["stacks"][0]["thread_id"].asUInt64());
  EXPECT_EQ(0x7FF612340000ull, x["stacks"][0]["frames"][0].asUInt64());
  EXPECT_TRUE(x["stacks"][1]["frames"].isNull());
  const Json::Value& i = x["images"][0];
  EXPECT_EQ("Mivo.exe", i["name"].asString());
  // MakeEmptyModuleRecord leaves debug_name empty here, and an empty text is still written as "".
  EXPECT_EQ("", i["debug_name"].asString());
  EXPECT_EQ(0x140010000ull, i["end"].asUInt64());
  EXPECT_EQ(0, i["slide"].asInt());
  EXPECT_TRUE(i["is_app"].asBool());
  EXPECT_FALSE(i["unloaded"].asBool());
  EXPECT_EQ("v", v["context"]["k"].asString());
  EXPECT_EQ("h", v["extra_context"]["g"].asString());
  EXPECT_EQ(2.5, v["metrics"]["m"].asDouble());
}

TEST(CustomExceptionDetailsTest, EmptyListsAreNullAndEmptyMapsAbsent) {
  const std::shared_ptr<VeltrinEnv> env = VeltrinEnvBuilder(7777, "Mivo").Build();
  const Json::Value v = Parse(ConvertCustomExceptionToDetails(*env, CustomException()));
  EXPECT_TRUE(v["exception"]["stacks"].isNull());
  EXPECT_TRUE(v["exception"]["images"].isNull());
  // The group value is an empty string, not null, because the join always returns text.
  EXPECT_EQ("", v["exception"]["group_value"].asString());
  EXPECT_FALSE(v.isMember("context"));
  EXPECT_FALSE(v.isMember("metrics"));
}

}  // namespace
}  // namespace veltrin
