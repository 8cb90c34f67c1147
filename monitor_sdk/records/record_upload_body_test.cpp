/*
 * Checks the upload envelope by gunzipping the body and comparing it with expected text or a
 * parsed tree. The checks cover the header members, which records survive, and when the context is
 * kept. Header builds a fixed batch header in which only the context varies.
 */
#include "monitor_sdk/records/record_upload_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/util/json_value.h"

namespace veltrin {
namespace {

RecordBatchHeader Header(const std::string& context) {
  RecordBatchHeader header;
  header.app_version = "1.2.3";
  header.os_version = "Windows NT 10.0.19045";
  header.context = context;
  header.channel = "web";
  header.device_id = "dev";
  header.user_id = "";
  header.upload_url = "https://h/monitor_pc/collect/api/pc_log?aid=7777";
  return header;
}

// The middle record is cut inside a string, so only a and c reach data. The header members come
// out in name order, aid is written as a string, and the empty user_id stays as an empty string.
TEST(RecordUploadBodyTest, EnvelopeHoldsTheHeaderAndTheRecordsThatParse) {
  const std::string body = BuildRecordUploadBody(
      {"{\"event\":\"a\"}", "{\"event\":\"b\",\"par", "{\"event\":\"c\"}"},
      Header("{\"k\":\"v\"}"), 7777);
  const std::string text = Gunzip(body);
  EXPECT_EQ(text,
            "{\"data\":[{\"event\":\"a\"},{\"event\":\"c\"}],\"header\":{\"aid\":\"7777\","
            "\"channel\":\"web\",\"context\":{\"k\":\"v\"},\"device_id\":\"dev\","
            "\"os\":\"windows\",\"os_version\":\"Windows NT 10.0.19045\",\"user_id\":\"\","
            "\"veltrin_version\":\"1.5.9.0\"}}");
}

// Whatever the records hold, every JSON reader takes the envelope.
TEST(RecordUploadBodyTest, RecordsWithCommentsOrTrailingTextAreLeftOut) {
  // The capture lets the test confirm that the dropped records logged the warning.
  TestLogCapture log;
  const std::string text = Gunzip(BuildRecordUploadBody(
      {"{\"a\":1 /* note */}", "// note\n{\"b\":2}", "{\"c\":3} trailing",
       "{\"d\":4}\n"},
      Header(""), 1));
  // A comment inside the object is dropped with the rest of the record kept.
  EXPECT_EQ(text.substr(0, text.find(",\"header\"")), "{\"data\":[{\"a\":1},{\"d\":4}]");
  // Whatever the records held, the decompressed envelope as a whole must pass the strict parser.
  EXPECT_TRUE(ParseStrictJson(text));
  EXPECT_TRUE(log.Contains("Leave out a record that is not JSON"));
}

TEST(RecordUploadBodyTest, ContextIsLeftOutUnlessItIsAnObjectOrArray) {
  // Empty, unparseable, string and number contexts each leave header.context out. With no records,
  // data is still present as an empty list.
  for (const char* context : {"", "not json", "\"text\"", "5"}) {
    SCOPED_TRACE(context);
    std::optional<JSONValue> root = ParseJson(Gunzip(BuildRecordUploadBody({}, Header(context), 1)));
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->FindKey("header")->FindKey("context"));
    EXPECT_EQ(root->FindKey("data")->tree().size(), 0u);
  }
  // An array context passes the object-or-list check and is kept as a list.
  std::optional<JSONValue> root =
      ParseJson(Gunzip(BuildRecordUploadBody({}, Header("[\"x\"]"), 1)));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->FindKey("header")->FindKey("context")->type(), JSONValue::kList);
}

}  // namespace
}  // namespace veltrin
