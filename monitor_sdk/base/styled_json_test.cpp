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

// Writers are kept from one text to the next: a text never carries anything of the one
// before, also after a text too large to keep the writer's buffer for.
TEST(StyledJsonTest, EachTextStartsAfresh) {
  Json::Value large(Json::objectValue);
  large["text"] = std::string(70000, 'x');
  Json::Value small(Json::objectValue);
  small["a"] = 1;
  const struct {
    StyledJsonForm form;
    const char* small_text;
  } kForms[] = {
      {StyledJsonForm::kUtf8, "{\n\t\"a\" : 1\n}"},
      {StyledJsonForm::kEscaped, "{\n\t\"a\" : 1\n}"},
      {StyledJsonForm::kStyledString, "{\n\t\"a\" : 1\n}\n"},
  };
  for (const auto& form : kForms) {
    EXPECT_EQ(form.small_text, StyledJson(small, form.form));
    EXPECT_EQ(70000u + 16, StyledJson(large, form.form).size() -
                               (form.form == StyledJsonForm::kStyledString ? 1 : 0));
    EXPECT_EQ(form.small_text, StyledJson(small, form.form));
  }
}

}  // namespace
}  // namespace veltrin_base
