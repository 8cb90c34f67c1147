/*
 * Tests that JSONValue reads check member types instead of throwing, that parsing gives nothing
 * for bad text and none for scalar roots, that the writer emits compact text with members in
 * ascending name order and accepts dictionaries only, and that StringPrintf refuses output past
 * its buffer.
 */
#include "monitor_sdk/util/json_value.h"

#include <gtest/gtest.h>

#include <string>

#include "monitor_sdk/util/string_printf.h"

namespace veltrin {
namespace {

TEST(JSONValueTest, MembersAreReadWithTheirTypeChecked) {
  // One member of each kind: string, bool, object, array, number and null.
  std::optional<JSONValue> value =
      ParseJson(R"({"s":"text","b":true,"o":{"k":"v"},"a":[1],"n":5,"z":null})");
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->is_dictionary());
  EXPECT_EQ(value->GetStringMember("s"), "text");
  EXPECT_EQ(value->GetBoolMember("b"), true);
  // Wrong types, missing keys: nothing, and no exception from jsoncpp.
  EXPECT_FALSE(value->GetStringMember("b"));
  EXPECT_FALSE(value->GetStringMember("n"));
  EXPECT_FALSE(value->GetBoolMember("s"));
  EXPECT_FALSE(value->GetStringMember("missing"));

  EXPECT_EQ(value->FindKey("s")->type(), JSONValue::kString);
  EXPECT_EQ(value->FindKey("b")->GetBool(), true);
  EXPECT_EQ(value->FindKey("o")->GetStringMember("k"), "v");
  EXPECT_EQ(value->FindKey("a")->type(), JSONValue::kList);
  EXPECT_FALSE(value->FindKey("missing"));
  // A number has no JSONValue type and null counts as absent, so both find nothing.
  EXPECT_FALSE(value->FindKey("n"));
  EXPECT_FALSE(value->FindKey("z"));

  // Member reads of a list or a string are refused, not thrown.
  std::optional<JSONValue> list = ParseJson("[1,2]");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->GetStringMember("s"));
  EXPECT_FALSE(list->FindKey("s"));
  // FindKey("s") gives a kString value, whose member and bool reads are refused.
  EXPECT_FALSE(value->FindKey("s")->GetStringMember("s"));
  EXPECT_FALSE(value->FindKey("s")->GetBool());
}

TEST(JSONValueTest, ParseGivesNothingForBadTextAndNoneForScalars) {
  EXPECT_FALSE(ParseJson("{\"a\":"));
  EXPECT_FALSE(ParseJson(""));
  // Deeper than the reader's nesting limit: it throws inside, the SDK must not.
  EXPECT_FALSE(ParseJson(std::string(5000, '[')));
  std::optional<JSONValue> scalar = ParseJson("12");
  ASSERT_TRUE(scalar);
  // Parsing succeeded, so the optional is present; the root being a number makes its type none.
  EXPECT_EQ(scalar->type(), JSONValue::kNone);
}

TEST(JSONValueTest, WriterIsCompactSortedAndTakesDictionariesOnly) {
  JSONValue root(JSONValue::kDictionary);
  root.SetStringMember("z", "1");
  root.SetBoolMember("a", false);
  JSONValue inner(JSONValue::kList);
  inner.Append(JSONValue(std::string("x")));
  inner.Append(JSONValue(true));
  root.SetMember("m", std::move(inner));
  EXPECT_EQ(inner.type(), JSONValue::kNone);  // moved into the dictionary
  // A none value is skipped, so "none" is missing from the written text.
  root.SetMember("none", JSONValue(JSONValue::kNone));
  std::string text = "old";
  ASSERT_TRUE(JSONWriter::Write(root, &text));
  // Inserted as z, a, m, the members come out as a, m, z.
  EXPECT_EQ(text, R"({"a":false,"m":["x",true],"z":"1"})");

  text = "kept";
  EXPECT_FALSE(JSONWriter::Write(JSONValue(JSONValue::kList), &text));
  EXPECT_FALSE(JSONWriter::Write(JSONValue(std::string("s")), &text));
  EXPECT_EQ(text, "kept");

  // Setters of the wrong container do nothing.
  JSONValue list(JSONValue::kList);
  list.SetStringMember("k", "v");
  EXPECT_TRUE(list.tree().empty());
}

TEST(StringPrintfTest, RefusesOutputsPastTheBuffer) {
  EXPECT_EQ(StringPrintf(L"%d_%ld_%d_%ls_0", 1000, 1765000000L, 2, L"4242"),
            L"1000_1765000000_2_4242_0");
  EXPECT_EQ(StringPrintf(L"%s", L"wide"), L"wide");
  const std::wstring fits(1023, L'x');
  // 1023 characters plus the terminator fill the 1024-slot buffer exactly; 1024 characters leave
  // no room and give empty text.
  EXPECT_EQ(StringPrintf(L"%ls", fits.c_str()), fits);
  const std::wstring too_long(1024, L'x');
  EXPECT_EQ(StringPrintf(L"%ls", too_long.c_str()), L"");
}

}  // namespace
}  // namespace veltrin
