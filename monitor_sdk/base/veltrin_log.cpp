/*
 * Formats log lines and routes them. When the trsk log is open, VeltrinLog sends each line to the
 * installed trsk writer; otherwise it passes the line to DebugOutput. DebugOutput writes "[tag]
 * text\r\n" as UTF-16, in debug mode only, to the test sink or to OutputDebugStringW.
 */
#include "monitor_sdk/base/veltrin_log.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"

namespace veltrin_base {

namespace {

constexpr size_t kDebugLogBufferSize = 102400;

// These are atomic so writers and sinks can be swapped while other threads log.
std::atomic<TrskLineWriter> g_trsk_writer{nullptr};
std::atomic<DebugOutputSink> g_debug_sink{nullptr};

void WriteDebugLine(const std::wstring& line) {
  DebugOutputSink sink = g_debug_sink.load();
  if (sink) {
    sink(line);
  } else {
    ::OutputDebugStringW(line.c_str());
  }
}

}  // namespace

void VeltrinLog(int level, const char* tag, const char* format, ...) {
  const bool debug = IsDebugMode();
  const bool open = IsTrskOpen();
  // Returning before formatting means the arguments are never read when nobody listens.
  if (!debug && !open) return;

  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // A copy is used to measure the length, because vsnprintf consumes the va_list it is given.
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0) {
    va_end(args);
    return;
  }
  // One extra byte holds vsnprintf's terminator; the std::string built below leaves it out.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(needed) + 1]);
  if (!buffer) {
    va_end(args);
    return;
  }
  std::vsnprintf(buffer.get(), static_cast<size_t>(needed) + 1, format, args);
  va_end(args);
  const std::string text(buffer.get(), static_cast<size_t>(needed));

  if (open) {
    // With no writer installed, the line is dropped.
    if (TrskLineWriter writer = g_trsk_writer.load()) writer(level, tag, text);
  } else {
    DebugOutput(tag, text);
  }
}

void VeltrinDebugLog(const char* tag, const char* format, ...) {
  if (!IsDebugMode()) return;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDebugLogBufferSize]);
  if (!buffer) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer.get(), kDebugLogBufferSize, format, args);
  va_end(args);
  // Forces a terminator, so the output is at most 102399 bytes.
  buffer[kDebugLogBufferSize - 1] = '\0';
  DebugOutput(tag, buffer.get());
}

void DebugOutput(const char* tag, const std::string& text) {
  if (!IsDebugMode()) return;
  std::string line = "[";
  line += tag;
  line += "] ";
  line += text;
  line += "\r\n";
  WriteDebugLine(Utf8ToUtf16(line));
}

void SetTrskLineWriter(TrskLineWriter writer) { g_trsk_writer.store(writer); }

void SetDebugOutputSinkForTesting(DebugOutputSink sink) { g_debug_sink.store(sink); }

}  // namespace veltrin_base
