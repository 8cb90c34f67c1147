/*
 * Tests ProductInfo::Parse and the JSON readers it relies on. The cases cover the range check on
 * required disk space, the defaults taken from the English name, case-insensitive keys with UTF-8
 * to wide conversion, and the rule that an invalid product_name changes no field.
 */
#include "framework/app/product_info.h"

#include <gtest/gtest.h>

#include "framework/text/json_readers.h"

namespace {

ProductInfo ParseOk(const char* json) {
  // ScopedJson frees the tree when the helper returns; the returned ProductInfo holds its own
  // copies of the strings.
  ScopedJson root(cJSON_Parse(json));
  ProductInfo info;
  EXPECT_TRUE(info.Parse(root.get())) << json;
  return info;
}

TEST(ProductInfo, RequiredDiskSpaceRange) {
  struct {
    const char* value;
    int expected;
  } cases[] = {{"\"1024\"", 2048}, {"2048", 2048},   {"10000", 10000}, {"10001", 2048},
               {"-5", 2048},       {"\"3000\"", 3000}, {"3000.9", 3000}, {"\"  +4000mb\"", 4000},
               {"\"abc\"", 2048},  {"true", 2048},   {"\"99999999999999\"", 2048}};
  for (const auto& c : cases) {
    // Values go through GetJsonIntLoose, which reads the leading number of text. So "  +4000mb"
    // gives 4000 and 3000.9 gives 3000, while "abc" reads as 0, falls below the range, and ends at
    // 2048.
    const std::string json =
        std::string("{\"product_name\":{\"en\":\"Mivo\"},\"required_disk_space_mb\":") + c.value + "}";
    EXPECT_EQ(c.expected, ParseOk(json.c_str()).required_disk_space_mb) << c.value;
  }
}

TEST(ProductInfo, DefaultsFollowTheEnglishName) {
  // Here cn is empty and exe_file_name is a number, so both take their English-name defaults, and
  // the empty version_dir_name takes "app".
  const ProductInfo info = ParseOk(
      "{\"product_name\":{\"en\":\"Zed\",\"cn\":\"\"},\"version_dir_name\":\"\",\"exe_file_name\":7}");
  EXPECT_EQ(L"Zed.exe", info.exe_file_name);
  EXPECT_EQ(L"app", info.version_dir_name);
  EXPECT_EQ(L"Zed", info.name_cn);
  EXPECT_EQ(L"Zed", info.name_jp);
  EXPECT_EQ(L"Zed", info.product_key);
  EXPECT_EQ(L"Zed", info.install_dir_name);
  EXPECT_EQ(L"Zed", info.uninstall_key);
  EXPECT_EQ(L"Zed", info.autolaunch_key);
  EXPECT_EQ(L"1.0.0", info.product_version);
  EXPECT_EQ(L"\\User Data", info.data_dir);
  EXPECT_EQ(L"uninstall.exe", info.uninstaller_file_name);
  EXPECT_EQ(L"Mivo.ini", info.launcher_ini_name);
  EXPECT_EQ(0, info.install_size_kb);
  EXPECT_FALSE(info.IsOverseasProduct());
}

TEST(ProductInfo, KeysMatchWithoutCaseAndUtf8BecomesWide) {
  // The keys are in other cases but still match, and install_size_kb, given as text, is read
  // loosely.
  const ProductInfo info = ParseOk(
      "{\"Product_Name\":{\"EN\":\"Mivo\",\"jp\":\"\xe3\x83\x9f\xe3\x83\xbc\"},\"DATA_DIR_NAME\":\"Mivo\","
      "\"install_size_kb\":\"1500\",\"product_version\":\"1.33.7\"}");
  EXPECT_EQ(L"\x30df\x30fc", info.name_jp);
  EXPECT_EQ(L"Mivo\\User Data", info.data_dir);
  EXPECT_EQ(1500, info.install_size_kb);
  EXPECT_EQ("1.33.7", info.product_version_utf8);
  EXPECT_TRUE(info.IsOverseasProduct());
}

TEST(ProductInfo, InvalidProductNameLeavesFieldsUntouched) {
  // The cases are a string name, an empty en, a missing en, no name at all, and an array root;
  // each one fails before any field is set.
  const char* invalid[] = {"{\"product_name\":\"Mivo\"}", "{\"product_name\":{\"en\":\"\"}}",
                           "{\"product_name\":{\"cn\":\"x\"}}", "{}", "[]"};
  for (const char* json : invalid) {
    ScopedJson root(cJSON_Parse(json));
    ProductInfo info;
    EXPECT_FALSE(info.Parse(root.get())) << json;
    EXPECT_TRUE(info.name_en.empty());
    EXPECT_TRUE(info.exe_file_name.empty());
  }
  ProductInfo info;
  // A null root fails at the first check, without calling into cJSON.
  EXPECT_FALSE(info.Parse(nullptr));
}

TEST(JsonReaders, TypesAndDefaults) {
  ScopedJson root(cJSON_Parse("{\"s\":\"x\",\"e\":\"\",\"n\":12,\"ls\":\" -34z\",\"ns\":\"q\"}"));
  EXPECT_EQ("x", GetJsonString(root.get(), "s", "d"));
  EXPECT_EQ("d", GetJsonString(root.get(), "e", "d"));
  EXPECT_EQ("d", GetJsonString(root.get(), "n", "d"));
  // An empty key finds nothing and gives the default.
  EXPECT_EQ("d", GetJsonString(root.get(), "", "d"));
  EXPECT_EQ("d", GetJsonString(nullptr, "s", "d"));
  EXPECT_EQ(12, GetJsonInt(root.get(), "n", 5));
  // GetJsonInt accepts numbers only. GetJsonIntLoose parses a leading number from text and gives 0
  // when the text has none, as "q" shows below.
  EXPECT_EQ(5, GetJsonInt(root.get(), "ls", 5));
  EXPECT_EQ(-34, GetJsonIntLoose(root.get(), "ls", 5));
  EXPECT_EQ(0, GetJsonIntLoose(root.get(), "ns", 5));
  EXPECT_EQ(5, GetJsonIntLoose(root.get(), "missing", 5));
}

}  // namespace
