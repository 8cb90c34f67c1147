/*
 * Builds the SDK version text by joining the kSdkVersion parts with dots, and formats the current
 * process id as wide decimal text.
 */
#include "monitor_sdk/util/sdk_utils.h"

#include <windows.h>

#include "monitor_sdk/base/number_text.h"

namespace veltrin {

namespace {

constexpr int kSdkVersion[] = {1, 5, 9, 0};

}  // namespace

std::string GetSdkVersionText() {
  // A function-local static is built once, at the first call.
  static const std::string text = [] {
    std::string joined;
    for (int part : kSdkVersion) {
      if (!joined.empty()) joined += ".";
      joined += std::to_string(part);
    }
    return joined;
  }();
  return text;
}

std::wstring GetProcessIdText() {
  return veltrin_base::ToWideDecimal(static_cast<uint32_t>(::GetCurrentProcessId()));
}

}  // namespace veltrin
