/*
 * Checks the cJSON member and array readers against small parsed documents. Each document is owned
 * by a ScopedJson, so its tree is freed at the end of the test. The cases cover case-insensitive
 * names, members or elements of the wrong type, null input, empty keys and indexes outside the
 * array, and each of these must give the passed default.
 */
#include "framework/text/json_readers.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonReaders, MemberBoolAndDouble) {
  ScopedJson root(cJSON_Parse("{\"t\":true,\"f\":false,\"n\":1,\"d\":2.5,\"s\":\"true\",\"Big\":1e300}"));
  EXPECT_TRUE(GetJsonBool(root.get(), "t", false));
  EXPECT_FALSE(GetJsonBool(root.get(), "F", true)) << "member names ignore ASCII case";
  // Other types are missing values, not truthy ones.
  EXPECT_TRUE(GetJsonBool(root.get(), "s", true));
  EXPECT_FALSE(GetJsonBool(root.get(), "n", false));
  EXPECT_TRUE(GetJsonBool(nullptr, "t", true));
  EXPECT_FALSE(GetJsonBool(root.get(), "", false));

  EXPECT_DOUBLE_EQ(2.5, GetJsonDouble(root.get(), "d", 0));
  // The member is spelled "Big" in the text, so this also checks the case-insensitive lookup.
  EXPECT_DOUBLE_EQ(1e300, GetJsonDouble(root.get(), "big", 0)) << "no cut to int";
  EXPECT_DOUBLE_EQ(-1, GetJsonDouble(root.get(), "t", -1));
  EXPECT_DOUBLE_EQ(-1, GetJsonDouble(root.get(), "missing", -1));
}

TEST(JsonReaders, ArrayElements) {
  ScopedJson array(cJSON_Parse("[true,3.75,\"x\",\"\",null,-2]"));
  EXPECT_TRUE(GetJsonArrayBool(array.get(), 0, false));
  EXPECT_FALSE(GetJsonArrayBool(array.get(), 1, false));
  EXPECT_DOUBLE_EQ(3.75, GetJsonArrayNumber(array.get(), 1, 0));
  // The element 3.75 read as an int comes back as 3.
  EXPECT_EQ(3, GetJsonArrayInt(array.get(), 1, 0));
  EXPECT_EQ(-2, GetJsonArrayInt(array.get(), 5, 0));
  EXPECT_EQ(9, GetJsonArrayInt(array.get(), 2, 9));
  EXPECT_EQ("x", GetJsonArrayString(array.get(), 2, "d"));
  // Index 3 is the empty string and index 4 is null; both give the default.
  EXPECT_EQ("d", GetJsonArrayString(array.get(), 3, "d"));
  EXPECT_EQ("d", GetJsonArrayString(array.get(), 4, "d"));

  // Outside the array, or not an array at all.
  for (int index : {-1, 6, 1000}) {
    EXPECT_DOUBLE_EQ(7, GetJsonArrayNumber(array.get(), index, 7)) << index;
    EXPECT_TRUE(GetJsonArrayBool(array.get(), index, true)) << index;
  }
  ScopedJson object(cJSON_Parse("{\"a\":1}"));
  EXPECT_EQ(8, GetJsonArrayInt(object.get(), 0, 8));
  EXPECT_EQ("d", GetJsonArrayString(nullptr, 0, "d"));
}

}  // namespace
