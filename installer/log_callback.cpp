/*
 * Builds a callback that turns each progress report into a log line: a negative value is a
 * failure, exactly 100 is a success, and any other value is progress.
 */
#include "installer/log_callback.h"

#include "framework/log/log.h"

ProgressCallback _LogCallback(const std::wstring& name) {
  return [name](int value, const std::wstring& message) {
    if (value < 0) {
      LogError(L"InstallUtils::%s failed, %s", name.c_str(), message.c_str());
    } else if (value == 100) {
      LogInfo(L"InstallUtils::%s success, %s", name.c_str(), message.c_str());
    } else {
      LogInfo(L"InstallUtils::%s progress %d, %s", name.c_str(), value, message.c_str());
    }
  };
}
