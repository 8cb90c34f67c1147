/*
 * Holds the process-wide trsk log sink: one heap-allocated SinkState with the library's call
 * table, the open handle, its root folder and the process name. OpenSdkTrskWith fills it once and
 * routes the SDK's own log lines through WriteSdkTrskLine. Writes, flushes, listings and info
 * reads take the sink's read-write lock shared, while open and close take it exclusive. The lock
 * is used only when the most recent open call asked for it. ListTrskFiles picks log files by the
 * start time in their name and by their last write time.
 */
#include "monitor_sdk/log/sdk_trsk.h"

#include <windows.h>

#include <atomic>

#include "monitor_sdk/base/file_time.h"
#include "monitor_sdk/base/number_text.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/env/rw_lock.h"

namespace veltrin {

namespace {

constexpr int kFlushTimeoutMs = 3000;

// lock_guard is stored by every open call, even one that then fails, and each SinkLock reads it
// when it is built.
struct SinkState {
  trsk_handle* handle = nullptr;
  const SdkTrskCalls* calls = nullptr;
  bool also_debug = false;
  std::atomic<bool> lock_guard{false};
  RwLock lock;
  veltrin_base::FilePath root;
  std::string process;
};

SinkState& Sink() {
  static SinkState* state = new SinkState();  // outlives every thread that still logs
  return *state;
}

// Holds the sink lock for one operation when the open asked for locking.
class SinkLock {
 public:
  // held_ records whether this lock took the RwLock, so the destructor releases exactly what the
  // constructor took even if lock_guard changes in between.
  explicit SinkLock(bool exclusive) : exclusive_(exclusive), held_(Sink().lock_guard.load()) {
    if (!held_) return;
    if (exclusive_) {
      Sink().lock.LockExclusive();
    } else {
      Sink().lock.LockShared();
    }
  }
  ~SinkLock() {
    if (!held_) return;
    if (exclusive_) {
      Sink().lock.UnlockExclusive();
    } else {
      Sink().lock.UnlockShared();
    }
  }
  SinkLock(const SinkLock&) = delete;
  SinkLock& operator=(const SinkLock&) = delete;

 private:
  bool exclusive_;
  bool held_;
};

// Callers already hold the sink lock: OpenSdkTrskWith exclusively, the others shared. The debugger
// echo covers only levels from kVltVerbose to kVltError inclusive.
void WriteLineUnlocked(int level, const char* tag, const std::string& text) {
  SinkState& sink = Sink();
  if (sink.handle) sink.calls->write_text(sink.handle, level, tag, text.c_str());
  if (sink.also_debug && level >= veltrin_base::kVltVerbose && level <= veltrin_base::kVltError) {
    veltrin_base::DebugOutput(tag, text);
  }
}

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool OpenSdkTrskWith(const SdkTrskCalls& calls, const std::wstring& dir,
                     const std::wstring& process_name, const char* version,
                     const char* server_key_hex, bool also_debug, bool lock_guard,
                     int64_t max_size_mb, int64_t expire_days) {
  SinkState& sink = Sink();
  sink.lock_guard.store(lock_guard);
  // Exclusive, so no writer can see a handle whose calls, root or process are only half set.
  SinkLock hold(/*exclusive=*/true);
  // A second open fails here before also_debug changes; only lock_guard has been replaced by then.
  if (sink.handle) return false;
  sink.also_debug = also_debug;
  if (dir.empty()) return false;

  // For dir C:\d the log goes to C:\d\trsk\log and the cache to C:\d\trsk\cache, and root keeps
  // C:\d\trsk for GetSdkTrskInfo and ListTrskFiles.
  const veltrin_base::FilePath root = veltrin_base::FilePath(dir).Append(L"trsk");
  const std::wstring log_dir = root.Append(L"log").value();
  const std::wstring cache_dir = root.Append(L"cache").value();
  trsk_handle* handle = calls.open(process_name, log_dir, cache_dir, max_size_mb, expire_days,
                                   version, server_key_hex);
  if (!handle) return false;

  sink.handle = handle;
  sink.calls = &calls;
  sink.root = root;
  sink.process = veltrin_base::Utf16ToUtf8(process_name);
  veltrin_base::SetTrskLineWriter(&WriteSdkTrskLine);
  // WriteLineUnlocked is used because this call still holds the lock exclusively, and
  // WriteSdkTrskLine would try to take it again.
  WriteLineUnlocked(veltrin_base::kVltInfo, "veltrin", "Trsk init in process " + sink.process);
  return true;
}

void WriteSdkTrskLine(int level, const char* tag, const std::string& text) {
  SinkLock hold(/*exclusive=*/false);
  WriteLineUnlocked(level, tag, text);
}

void FlushSdkTrsk() {
  SinkLock hold(/*exclusive=*/false);
  if (Sink().handle) Sink().calls->flush(Sink().handle, kFlushTimeoutMs);
}

uint64_t TrskFileStartTime(const std::wstring& file_name) {
  int64_t fields[4] = {};
  // The fourth underscore-separated number of the name is the start in ms. A name with fewer than
  // four such numbers yields 0, which ListTrskFiles treats as having no start.
  if (veltrin_base::ReadUnderscoreNumbers(file_name, fields, 4, nullptr) != 4) return 0;
  return static_cast<uint64_t>(fields[3]);
}

std::vector<veltrin_base::FilePath> ListTrskFiles(int64_t from, int64_t to) {
  SinkLock hold(/*exclusive=*/false);
  std::vector<veltrin_base::FilePath> files;
  SinkState& sink = Sink();
  if (!sink.handle) {
    veltrin_base::DebugOutput("veltrin_trsk",
                              "Error: can't get trsk files since trsk doesn't be initialized");
    return files;
  }
  const std::wstring log_dir = sink.root.Append(L"log").value();
  WIN32_FIND_DATAW data;
  // Walks every entry of the log folder; ScopedFindHandle closes the search on each return.
  veltrin_base::ScopedFindHandle find(::FindFirstFileW((log_dir + L"\\*").c_str(), &data));
  if (!find.is_valid()) return files;
  do {
    const std::wstring name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWith(name, L".trsk.hot")) {
      continue;
    }
    const uint64_t start = TrskFileStartTime(name);
    if (start == 0) continue;
    // from and to are seconds while both file times are ms, hence the factor 1000. A file is
    // skipped only if it starts after to or was last written before from, so both ends count: a
    // file last written at exactly from*1000 is kept.
    if (static_cast<int64_t>(start) > to * 1000 ||
        veltrin_base::FileTimeToUnixMs(data.ftLastWriteTime) < from * 1000) {
      continue;
    }
    const std::wstring path = log_dir + L"\\" + name;
    wchar_t full[MAX_PATH];
    // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small, so
    // only lengths from 1 to MAX_PATH-1 yield a usable path.
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length >= 1 && length < MAX_PATH) files.emplace_back(std::wstring(full, length));
  } while (::FindNextFileW(find.get(), &data));
  return files;
}

void GetSdkTrskInfo(veltrin_base::FilePath* root, std::string* process) {
  SinkLock hold(/*exclusive=*/false);
  if (!Sink().handle) return;
  *root = Sink().root;
  *process = Sink().process;
}

void CloseSdkTrsk() {
  SinkLock hold(/*exclusive=*/true);
  SinkState& sink = Sink();
  if (!sink.handle) return;
  // The line writer is removed before the handle closes, so SDK log lines stop going to the
  // library first. root and process keep their old values, but GetSdkTrskInfo reports nothing
  // while handle is null.
  veltrin_base::SetTrskLineWriter(nullptr);
  sink.calls->close(sink.handle);
  sink.handle = nullptr;
}

}  // namespace veltrin
