#include "monitor_sdk/base/styled_json.h"

#include <gtest/gtest.h>

namespace veltrin_base {
namespace {

// Stored settings caches and record bodies already on disk and at the service hold these
// exact bytes.
TEST(StyledJsonTest, FormsDifferOnlyInNonAsciiTextAndTheFinalLineFeed) {
  Json::Value value(Json::objectValue);
  value["z"] = 1;
  value["a"]["name"] = "caf\xC3\xA9";
  const std::string layout = "{\n\t\"a\" : \n\t{\n\t\t\"name\" : \"caf%s\"\n\t},\n\t\"z\" : 1\n}";
  auto expected = [&layout](const char* text, const char* end) {
    const size_t at = layout.find("%s");
    return layout.substr(0, at) + text + layout.substr(at + 2) + end;
  };
  EXPECT_EQ(expected("\xC3\xA9", ""), StyledJson(value, StyledJsonForm::kUtf8));
  EXPECT_EQ(expected("\\u00e9", ""), StyledJson(value, StyledJsonForm::kEscaped));
  EXPECT_EQ(expected("\\u00e9", "\n"), StyledJson(value, StyledJsonForm::kStyledString));
  EXPECT_EQ(value.toStyledString(), StyledJson(value, StyledJsonForm::kStyledString));
}

}  // namespace
}  // namespace veltrin_base
