#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace veltrin {

// The metrics, category and extra texts that SdkSelfMonitor::ReportEvent takes: one JSON
// object, built member by member. A member added again under the same name replaces the
// earlier one.
class SdkSelfMonitorTextBuilder {
 public:
  SdkSelfMonitorTextBuilder& AddText(const std::string& name, const std::string& value);
  SdkSelfMonitorTextBuilder& AddInteger(const std::string& name, int64_t value);
  // JSON has no form for infinities and NaN: such a value adds nothing.
  SdkSelfMonitorTextBuilder& AddNumber(const std::string& name, double value);

  // Compact, members in name order; empty text while nothing was added, which leaves the
  // member out of the event.
  std::string Build() const;

 private:
  Json::Value object_{Json::objectValue};
};

}  // namespace veltrin
