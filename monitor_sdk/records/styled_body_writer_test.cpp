// The body writer against the JSON tree it stands in for: the same bytes as StyledJson of
// that tree, for the texts, numbers and nested values record bodies hold.
#include "monitor_sdk/records/styled_body_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/util/json_reads.h"

namespace veltrin {
namespace {

// One member, given both to the writer and to the tree.
struct Member {
  const char* name;
  // The kind chooses both the writer call and the tree assignment that the member receives.
  enum Kind { kString, kInt, kTexts, kValue } kind;
  std::string text;  // the string, or the JSON text of an object or value
  // number is read only for kInt members.
  int64_t number;
};

// Fails the test, naming the text, when a case's JSON does not parse strictly.
Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, &value, JsonSyntax::kStrict)) << text;
  return value;
}

// Builds what AddTexts should match: an object whose members are replaced by the string
// JsonValueToText gives for them, so StyledJson quotes each one like any text.
Json::Value FlattenedTree(const Json::Value& object) {
  Json::Value out(Json::objectValue);
  for (const std::string& name : object.getMemberNames()) out[name] = JsonValueToText(object[name]);
  return out;
}

// Each case gives the same members to a fresh writer and to a Json::Value object, then compares
// Finish with StyledJson of the tree byte for byte.
TEST(StyledBodyWriterTest, WritesTheBytesOfTheStyledTree) {
  const struct {
    const char* what;
    std::vector<Member> members;
  } kCases[] = {
      {"no member", {}},
      {"members given out of name order, names sharing a start",
       {{"log_type", Member::kString, "log", 0},
        {"log", Member::kString, "x", 0},
        {"app_version", Member::kString, "1.2.3", 0},
        {"log_content", Member::kString, "", 0}}},
      {"escapes and UTF-8",
       {{"a", Member::kString, "q\"b\\s/\b\f\n\r\t", 0},
        {"b", Member::kString, std::string("c\x01\x1f", 3) + "\x7f\xE5\xAE\x89", 0},
        {"c", Member::kString, std::string("nul\0in", 6), 0}}},
      {"numbers",
       {{"timestamp", Member::kInt, "", 1700000000123},
        {"low", Member::kInt, "", INT64_MIN},
        {"zero", Member::kInt, "", 0}}},
      {"flattened objects",
       {{"category", Member::kTexts,
         R"({"b":[true,"x"],"a":1,"c":{"d":null},"k\"ey":"v\n","e":2.5})", 0},
        {"extra", Member::kTexts, "{}", 0},
        {"event_name", Member::kString, "install_info", 0}}},
      {"a flattened member that is no object",
       {{"category", Member::kTexts, "[1,2]", 0}, {"x", Member::kTexts, "\"t\"", 0}}},
      {"nested values",
       {{"metrics", Member::kValue, R"({"n":12.5,"list":[1,{"a":[]}],"o":{}})", 0},
        {"customized_data", Member::kValue, "[1,2]", 0},
        {"empty_list", Member::kValue, "[]", 0},
        {"number", Member::kValue, "-3", 0},
        {"text", Member::kValue, "\"caf\xC3\xA9\"", 0}}},
  };
  // Names are unique within each case. A repeated name would keep one member in the tree but two
  // in the writer, and the bodies would differ.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    StyledBodyWriter writer;
    Json::Value tree(Json::objectValue);
    for (const Member& member : test.members) {
      switch (member.kind) {
        case Member::kString:
          writer.AddString(member.name, member.text);
          tree[member.name] = member.text;
          break;
        case Member::kInt:
          writer.AddInt(member.name, member.number);
          // The Json::Int64 cast keeps the full 64-bit value, so INT64_MIN and the millisecond
          // timestamp are compared exactly.
          tree[member.name] = static_cast<Json::Int64>(member.number);
          break;
        case Member::kTexts: {
          const Json::Value parsed = Parsed(member.text);
          writer.AddTexts(member.name, parsed, &JsonValueToText);
          // A non-object is stored as parsed, which mirrors AddTexts handing it to AddValue.
          tree[member.name] = parsed.isObject() ? FlattenedTree(parsed) : parsed;
          break;
        }
        case Member::kValue:
          writer.AddValue(member.name, Parsed(member.text));
          // The text is parsed a second time, so the writer and the tree each get their own value.
          tree[member.name] = Parsed(member.text);
          break;
      }
    }
    EXPECT_EQ(veltrin_base::StyledJson(tree, veltrin_base::StyledJsonForm::kUtf8),
              writer.Finish());
  }
}

}  // namespace
}  // namespace veltrin
