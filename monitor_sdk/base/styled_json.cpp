#include "monitor_sdk/base/styled_json.h"

namespace veltrin_base {

std::string StyledJson(const Json::Value& value, StyledJsonForm form) {
  Json::StreamWriterBuilder builder;
  if (form == StyledJsonForm::kUtf8) builder["emitUTF8"] = true;
  if (form != StyledJsonForm::kStyledString) return Json::writeString(builder, value);
  std::string text = value.hasComment(Json::commentBefore) ? "\n" : "";
  text += Json::writeString(builder, value);
  text += '\n';
  return text;
}

}  // namespace veltrin_base
