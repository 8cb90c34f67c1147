// The texts of the SDK's reports on itself, built member by member, and what the event body
// makes of them.
#include "monitor_sdk/state/sdk_self_monitor_text_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "monitor_sdk/records/record_bodies.h"

namespace veltrin {
namespace {

TEST(SdkSelfMonitorTextBuilderTest, CompactObjectInNameOrder) {
  // With nothing added, or only a NaN that AddNumber drops, the object stays empty and Build gives
  // empty text.
  EXPECT_EQ("", SdkSelfMonitorTextBuilder().Build());
  EXPECT_EQ("", SdkSelfMonitorTextBuilder().AddNumber("nan", std::nan("")).Build());

  SdkSelfMonitorTextBuilder builder;
  // The count is 2^53+1, which a double cannot hold exactly; the infinite number is dropped, and
  // the second state replaces the first.
  builder.AddText("state", "first")
      .AddInteger("count", 9007199254740993)
      .AddNumber("ratio", 0.25)
      .AddNumber("inf", std::numeric_limits<double>::infinity())
      .AddText("quote", "say \"hi\"\n\xC3\xA9")
      .AddInteger("neg", -5)
      .AddText("state", "second");
  EXPECT_EQ(
      "{\"count\":9007199254740993,\"neg\":-5,\"quote\":\"say \\\"hi\\\"\\n\\u00e9\","
      "\"ratio\":0.25,\"state\":\"second\"}",
      builder.Build());
}

TEST(SdkSelfMonitorTextBuilderTest, EventBodyKeepsTheBuiltMembers) {
  const std::string metrics = SdkSelfMonitorTextBuilder().AddInteger("ms", 1500).Build();
  const std::string category = SdkSelfMonitorTextBuilder().AddText("step", "upload").Build();
  const std::string body = ConvertSdkEventToBody("upload_slow", metrics, category,
                                                 SdkSelfMonitorTextBuilder().Build());
  // The metrics arrive in the body as a nested object in the body's indented layout, not as quoted
  // text.
  EXPECT_NE(std::string::npos, body.find("\"metrics\" : \n\t{\n\t\t\"ms\" : 1500\n\t}")) << body;
  EXPECT_NE(std::string::npos, body.find("\"step\" : \"upload\"")) << body;
  // Empty extra text leaves the member out.
  EXPECT_EQ(std::string::npos, body.find("\"extra\"")) << body;
}

}  // namespace
}  // namespace veltrin
