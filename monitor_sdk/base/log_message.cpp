/*
 * Holds the process-wide stream log switch and implements LogMessage. LogMessage gathers one
 * streamed line, and its destructor routes the line to the SDK log or the debugger output by
 * severity and debug mode. The header's macros build a LogMessage only when their level check
 * passes, so a failed check never evaluates the streamed expressions.
 */
#include "monitor_sdk/base/log_message.h"

#include <atomic>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {

namespace {

constexpr char kTag[] = "vlt_core";

// Atomics let every log statement read the switch without a lock.
std::atomic<bool> g_enabled{false};
std::atomic<int> g_min_severity{0};

// Any severity other than info or warning, including values outside the enum, maps to the SDK
// error level.
int SdkLevelOf(int severity) {
  switch (severity) {
    case kLogInfo: return kVltInfo;
    case kLogWarning: return kVltWarning;
    default: return kVltError;
  }
}

}  // namespace

void SetStreamLogSwitch(bool enabled, int min_severity) {
  // The minimum is stored before the enable flag, so a reader that sees the switch on also sees
  // its new minimum.
  g_min_severity.store(min_severity);
  g_enabled.store(enabled);
}

bool IsStreamLoggable(int severity) {
  return g_enabled.load() && severity >= g_min_severity.load();
}

// The enable flag is ignored here: VLT_LOG lines pass whenever the severity reaches the minimum,
// and that minimum is 0 until set.
bool StreamLogLevelPasses(int severity) { return severity >= g_min_severity.load(); }

// The error code is taken before the line is built: building it may allocate, and the
// code belongs to the call that failed before the statement.
LogMessage::LogMessage(int severity, bool with_error_code)
    : severity_(severity),
      with_error_code_(with_error_code),
      error_code_(with_error_code ? ::GetLastError() : 0) {}

// Runs at the end of the full logging statement. A line with an error code goes to the SDK log at
// any severity. Otherwise errors go to the SDK log, and info and warning reach only the debugger
// output in debug mode. Outside debug mode they are dropped.
LogMessage::~LogMessage() {
  const std::string text = stream_.str();
  if (with_error_code_) {
    VeltrinLog(SdkLevelOf(severity_), kTag, "%s, error code: %ld", text.c_str(),
               static_cast<long>(error_code_));
  } else if (severity_ >= kLogError) {
    VeltrinLog(kVltError, kTag, "%s", text.c_str());
  } else if (IsDebugMode()) {
    DebugOutput(kTag, text);
  }
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
  return out << path.AsUTF8();
}

}  // namespace veltrin_base
