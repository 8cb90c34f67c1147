#pragma once

#include <string>

namespace veltrin_base {

// SDK log levels, shared with the trsk log.
enum VeltrinLogLevel {
  kVltVerbose = 0,
  kVltDebug = 1,
  kVltInfo = 2,
  kVltWarning = 3,
  kVltError = 4,
  kVltFatal = 5,
};

// Formats and writes only when the SDK is in debug mode or its trsk log is open; the
// format is the C library's, in UTF-8.
void VeltrinLog(int level, const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));

// Debug mode only: to the debugger output, cut to 102399 bytes.
void VeltrinDebugLog(const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// Debug mode only: "[tag] text\r\n" to the debugger output.
void DebugOutput(const char* tag, const std::string& text);

// The trsk sink installs this once it can take SDK lines; until then, lines that would
// go to the trsk log are dropped.
using TrskLineWriter = void (*)(int level, const char* tag, const std::string& text);
void SetTrskLineWriter(TrskLineWriter writer);

// OutputDebugStringW output cannot be read back in tests; nullptr restores it.
using DebugOutputSink = void (*)(const std::wstring& line);
void SetDebugOutputSinkForTesting(DebugOutputSink sink);

}  // namespace veltrin_base
