#include "monitor_sdk/util/string_printf.h"

#include <cstdarg>
#include <cstdio>

#include "monitor_sdk/base/log_message.h"

namespace veltrin {

std::wstring StringPrintf(const wchar_t* format, ...) {
  constexpr int kBufferSize = 1024;
  wchar_t buffer[kBufferSize];
  va_list args;
  va_start(args, format);
  // The C runtime's own function: the one whose %s takes wide text. It gives -1, or
  // kBufferSize without a terminator, when the output does not fit.
  const int written = ::_vsnwprintf(buffer, kBufferSize, format, args);
  va_end(args);
  if (written < 0 || written >= kBufferSize) {
    VLT_DLOG(veltrin_base::kLogError) << "[Veltrin] String printf size too large";
    return std::wstring();
  }
  return std::wstring(buffer, written);
}

}  // namespace veltrin
