#pragma once

#include <json/json.h>

#include <string>

namespace veltrin_base {

// jsoncpp's styled layout: one tab per level, " : " after a name, members in ascending
// name order. The forms differ only where stored files and the service already expect
// one or the other.
enum class StyledJsonForm {
  kUtf8,          // non-ASCII as UTF-8, no final line feed: record and exception bodies
  kEscaped,       // non-ASCII as "\u" escapes, no final line feed
  kStyledString,  // "\u" escapes and a final line feed, as Json::Value::toStyledString
};

std::string StyledJson(const Json::Value& value, StyledJsonForm form);

}  // namespace veltrin_base
