/*
 * Inline helpers for the SDK's tests: a gzip decoder, a file writer, a scratch directory alias and
 * a capture of debug-mode log lines. TestLogCapture switches on debug mode and stream logging,
 * then routes every debug line into one process-wide list that Contains searches by substring. Its
 * destructor switches both off again and unhooks the sink.
 */
#pragma once

// Helpers of the SDK's tests: a scratch directory and the SDK's debug-mode log lines.

#include <windows.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

// The content of one gzip member; empty when it is not one.
inline std::string Gunzip(const std::string& bytes) {
  z_stream stream = {};
  // A window-bits value of 31 (15 plus 16) makes zlib expect a gzip header and trailer rather than
  // raw zlib data.
  if (inflateInit2(&stream, 31) != Z_OK) return std::string();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  // inflate returns Z_OK while it makes progress. A truncated or broken member ends the loop with
  // another status and gives empty text, and any bytes after the first member are left unread.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string();
}

inline bool WriteTestFile(const veltrin_base::FilePath& path, const std::string& bytes) {
  veltrin_base::File file(path,
                          veltrin_base::File::kFileCreateAlways | veltrin_base::File::kFileWrite);
  // Succeeds only when every byte was written in a single call.
  return file.IsValid() &&
         file.Write(0, bytes.data(), static_cast<int>(bytes.size())) ==
             static_cast<int>(bytes.size());
}

// A fresh directory under the temporary folder, removed with its content at the end.
using TestTempDir = veltrin_base::ScopedTempDir;

class TestLogCapture {
 public:
  TestLogCapture() {
    veltrin_base::SetDebugModeForTesting(true);
    veltrin_base::SetStreamLogSwitch(true, veltrin_base::kLogInfo);
    veltrin_base::SetDebugOutputSinkForTesting(&TestLogCapture::_Sink);
    // Clearing here drops lines left by an earlier capture, since the list is static and shared.
    Clear();
  }
  ~TestLogCapture() {
    veltrin_base::SetDebugOutputSinkForTesting(nullptr);
    veltrin_base::SetStreamLogSwitch(false, 0);
    veltrin_base::SetDebugModeForTesting(false);
  }

  static void Clear() {
    std::lock_guard<std::mutex> hold(_Mutex());
    _Lines().clear();
  }
  static bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> hold(_Mutex());
    for (const std::string& line : _Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& _Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& _Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void _Sink(const std::wstring& line) {
    std::lock_guard<std::mutex> hold(_Mutex());
    _Lines().push_back(veltrin_base::Utf16ToUtf8(line));
  }
};

}  // namespace veltrin
