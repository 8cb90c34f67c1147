#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"

struct trsk_handle;

namespace veltrin {

// The SDK's one trsk log per process. Opening it also routes the SDK's own log lines into
// it (see VeltrinLog); nothing closes it before the process ends.

// dir gets a "trsk" folder with "log" and "cache" inside. version and server_key_hex may
// be null ("1.0.0" and the built-in server key). False when a log is open already, dir is
// empty or the log cannot be opened.
bool OpenSdkTrsk(const std::wstring& dir, const std::wstring& process_name, const char* version,
                 const char* server_key_hex, bool also_debug, bool lock_guard, int64_t max_size_mb,
                 int64_t expire_days);

// The trsk library's calls that an open log goes through. OpenSdkTrsk hands them over from
// an object file of its own, so that a program that never opens a log links none of the
// library nor its compressor. open returns null when the log cannot be opened.
struct SdkTrskCalls {
  trsk_handle* (*open)(const std::wstring& process_name, const std::wstring& log_dir,
                       const std::wstring& cache_dir, int64_t max_size_mb, int64_t expire_days,
                       const char* version, const char* server_key_hex);
  void (*write_text)(trsk_handle* handle, int level, const char* tag, const char* text);
  int (*flush)(trsk_handle* handle, int timeout_ms);
  void (*close)(trsk_handle* handle);
};
bool OpenSdkTrskWith(const SdkTrskCalls& calls, const std::wstring& dir,
                     const std::wstring& process_name, const char* version,
                     const char* server_key_hex, bool also_debug, bool lock_guard,
                     int64_t max_size_mb, int64_t expire_days);

void WriteSdkTrskLine(int level, const char* tag, const std::string& text);
// Waits at most 3000 ms for the writer thread.
void FlushSdkTrsk();
// Full paths of the ".trsk.hot" files whose span [start in name, last write] meets
// [from, to] (seconds since 1970), in listing order.
std::vector<veltrin_base::FilePath> ListTrskFiles(int64_t from, int64_t to);
// root and process of the open log; both untouched when none is open.
void GetSdkTrskInfo(veltrin_base::FilePath* root, std::string* process);
void CloseSdkTrsk();

// The start time in ms that a trsk log file carries in its name
// ("2024_05_01_1714550400000__app__default.trsk.hot"); 0 when it has none.
uint64_t TrskFileStartTime(const std::wstring& file_name);

}  // namespace veltrin
