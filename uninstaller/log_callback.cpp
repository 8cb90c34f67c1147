/*
 * Builds a progress callback that captures the name by value and logs each report under it.
 */
#include "uninstaller/log_callback.h"

#include "framework/log/log.h"

namespace UninstallUtils {

ProgressCallback _LogCallback(const std::wstring& name) {
  return [name](int code, const std::wstring& message) {
    // Negative codes are logged as errors, 100 as success, and any other value as progress.
    if (code < 0) {
      LogError(L"UninstallUtils::%s failed, %s", name.c_str(), message.c_str());
    } else if (code == 100) {
      LogInfo(L"UninstallUtils::%s success, %s", name.c_str(), message.c_str());
    } else {
      LogInfo(L"UninstallUtils::%s progress %d, %s", name.c_str(), code, message.c_str());
    }
  };
}

}  // namespace UninstallUtils
