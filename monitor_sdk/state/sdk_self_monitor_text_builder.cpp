/*
 * Collects named members into one JSON object, each Add returning the builder so calls chain, and
 * writes the object out as compact text only when Build is called.
 */
#include "monitor_sdk/state/sdk_self_monitor_text_builder.h"

#include <cmath>

#include "monitor_sdk/util/json_value.h"

namespace veltrin {

SdkSelfMonitorTextBuilder& SdkSelfMonitorTextBuilder::AddText(const std::string& name,
                                                              const std::string& value) {
  object_[name] = value;
  return *this;
}

SdkSelfMonitorTextBuilder& SdkSelfMonitorTextBuilder::AddInteger(const std::string& name,
                                                                 int64_t value) {
  // Stored as a 64-bit integer, so a value past 2^53, such as 9007199254740993, is written
  // exactly.
  object_[name] = Json::Int64(value);
  return *this;
}

SdkSelfMonitorTextBuilder& SdkSelfMonitorTextBuilder::AddNumber(const std::string& name,
                                                                double value) {
  if (std::isfinite(value)) object_[name] = value;
  return *this;
}

std::string SdkSelfMonitorTextBuilder::Build() const {
  std::string text;
  // A failed write also yields empty text.
  if (object_.empty() || !JSONWriter::Write(JSONValue(object_), &text)) return std::string();
  return text;
}

}  // namespace veltrin
