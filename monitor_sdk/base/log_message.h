#pragma once

#include <windows.h>

#include <ostream>
#include <sstream>

#include "monitor_sdk/base/file_path.h"

namespace veltrin_base {

enum StreamLogSeverity {
  kLogInfo = 0,
  kLogWarning = 1,
  kLogError = 2,
};

// Process-wide switch: starts disabled with minimum 0; the record service enables it in
// debug mode before any record work, so it is read without a lock.
void SetStreamLogSwitch(bool enabled, int min_severity);
bool IsStreamLoggable(int severity);
bool StreamLogLevelPasses(int severity);

// Collects one line and hands it on when the statement ends: info and warning to the
// debugger output in debug mode, error to the SDK log, lines with an error code to the
// SDK log at the matching level. Every line carries the tag "vlt_core".
class LogMessage {
 public:
  LogMessage(int severity, bool with_error_code);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  int severity_;
  bool with_error_code_;
  DWORD error_code_;
  std::ostringstream stream_;
};

// Lets the macros below swallow the stream in a conditional expression.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

std::ostream& operator<<(std::ostream& out, const FilePath& path);

}  // namespace veltrin_base

#define VLT_LAZY_STREAM_(condition, severity, with_code) \
  !(condition) ? (void)0                                 \
               : ::veltrin_base::LogMessageVoidify() &   \
                     ::veltrin_base::LogMessage(severity, with_code).stream()

// Ordinary lines.
#define VLT_LOG(severity) \
  VLT_LAZY_STREAM_(::veltrin_base::StreamLogLevelPasses(severity), severity, false)
#define VLT_PLOG(severity) \
  VLT_LAZY_STREAM_(::veltrin_base::StreamLogLevelPasses(severity), severity, true)
// Lines built only while the switch is enabled (debug mode).
#define VLT_DLOG(severity) \
  VLT_LAZY_STREAM_(::veltrin_base::IsStreamLoggable(severity), severity, false)
#define VLT_DPLOG(severity) \
  VLT_LAZY_STREAM_(::veltrin_base::IsStreamLoggable(severity), severity, true)
