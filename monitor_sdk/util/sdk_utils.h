#pragma once

#include <string>

namespace veltrin {

// "1.5.9.0"; sent as "veltrin_version" with every record and settings query.
std::string GetSdkVersionText();
// The current process id in decimal.
std::wstring GetProcessIdText();

}  // namespace veltrin
