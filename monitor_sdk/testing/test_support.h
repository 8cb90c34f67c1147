#pragma once

// Helpers of the SDK's tests: a scratch directory, the SDK's debug-mode log lines, a wait
// for a state, and a child process.

#include <windows.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/scoped_temp_dir.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

// The content of one gzip member; empty when it is not one.
inline std::string Gunzip(const std::string& bytes) {
  z_stream stream = {};
  if (inflateInit2(&stream, 31) != Z_OK) return std::string();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string();
}

// Polls done() until it holds or seconds have passed. The step grows from a millisecond,
// so that a state reached at once costs nothing and a slow one few probes.
template <typename Done>
bool WaitUntil(Done done, int seconds = 30) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  for (DWORD step = 1; !done(); step = step < 32 ? step * 2 : 50) {
    if (::GetTickCount64() >= deadline) return done();
    ::Sleep(step);
  }
  return true;
}

inline bool WriteTestFile(const veltrin_base::FilePath& path, const std::string& bytes) {
  veltrin_base::File file(path,
                          veltrin_base::File::kFileCreateAlways | veltrin_base::File::kFileWrite);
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
  static bool Contains(const std::string& text) { return Count(text) > 0; }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(_Mutex());
    return _Lines();
  }
  static int Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(_Mutex());
    int count = 0;
    for (const std::string& line : _Lines()) {
      if (line.find(text) != std::string::npos) ++count;
    }
    return count;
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

// This test program started again with one test selected, as a process of its own that a
// test can let end or kill; killed at the end when still running. The variables are set for
// the child only.
class TestChildProcess {
 public:
  using Variables = std::vector<std::pair<const wchar_t*, std::wstring>>;

  TestChildProcess(const std::string& test_name, const wchar_t* variable,
                   const std::wstring& value)
      : TestChildProcess(test_name, Variables{{variable, value}}) {}
  TestChildProcess(const std::string& test_name, const Variables& variables) {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                           veltrin_base::Utf8ToUtf16(test_name);
    for (const auto& variable : variables)
      ::SetEnvironmentVariableW(variable.first, variable.second.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // Now and then Wine loses a new process while it starts it; the child is what is
    // tested, not Wine's process start.
    for (int attempt = 0; attempt < 3 && !process_.is_valid(); ++attempt) {
      if (::CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
        process_.reset(info.hProcess);
        ::CloseHandle(info.hThread);
      } else {
        ::Sleep(200);
      }
    }
    for (const auto& variable : variables) ::SetEnvironmentVariableW(variable.first, nullptr);
  }
  ~TestChildProcess() { Kill(); }
  TestChildProcess(const TestChildProcess&) = delete;
  TestChildProcess& operator=(const TestChildProcess&) = delete;

  bool started() const { return process_.is_valid(); }
  HANDLE handle() const { return process_.get(); }
  // The exit code, or nothing when the child has not ended within timeout_ms.
  bool Wait(DWORD timeout_ms, DWORD* exit_code) {
    if (!process_.is_valid() ||
        ::WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
      return false;
    }
    return ::GetExitCodeProcess(process_.get(), exit_code) != FALSE;
  }
  void Kill() {
    if (!process_.is_valid()) return;
    ::TerminateProcess(process_.get(), 9);
    ::WaitForSingleObject(process_.get(), 30000);
  }

 private:
  veltrin_base::ScopedKernelHandle process_;
};

}  // namespace veltrin
