/*
 * Keeps process-wide SDK facts in one heap ProcessState, created on first use. It holds the work
 * directory, the debug flag with its one-time switch file read, the trsk flag, per-type global
 * context maps and common request fields. Each group has its own mutex or atomics. The switch file
 * can be read only after SetProcessWorkDir has set a non-empty directory, and it is read at most
 * once.
 */
#include "monitor_sdk/base/process_state.h"

#include <windows.h>

#include <json/json.h>

#include <atomic>
#include <mutex>

#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/styled_json.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {

namespace {

constexpr char kDebugSwitchContent[] = "is_debug_mode=true";

// work_dir_known mirrors whether work_dir is non-empty, so IsDebugMode can test it without the
// mutex. contexts is keyed by a single type bit.
struct ProcessState {
  std::mutex work_dir_mutex;
  FilePath work_dir;
  std::atomic<bool> work_dir_known{false};
  std::once_flag debug_once;
  std::atomic<bool> debug_read{false};
  std::atomic<bool> debug{false};
  std::atomic<bool> trsk_open{false};
  std::mutex context_mutex;
  std::map<int, TextMap> contexts;
  std::mutex request_mutex;
  CommonRequestFields request_fields;
};

ProcessState& State() {
  static ProcessState* state = new ProcessState();  // never destroyed: used until exit
  return *state;
}

// Only the three single bits are valid, so a combined mask such as 3 is rejected.
bool IsContextType(int type) {
  return type == kCrashContext || type == kJankContext || type == kGwpAsanContext;
}

}  // namespace

void SetProcessWorkDir(const FilePath& dir) {
  std::lock_guard<std::mutex> lock(State().work_dir_mutex);
  State().work_dir = dir;
  // An empty dir clears the known flag, so no read starts until a real dir is set. A read already
  // done is not repeated.
  State().work_dir_known.store(!dir.empty());
}

FilePath GetProcessWorkDir() {
  std::lock_guard<std::mutex> lock(State().work_dir_mutex);
  return State().work_dir;
}

// Reads with plain calls: the file helpers log, and logging asks IsDebugMode.
bool ReadDebugSwitchFile(const FilePath& dir) {
  if (dir.empty()) return false;
  const FilePath path = dir.Append(L"vlt_debug_config");
  ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A missing or unopenable file means debug mode is not switched on.
  if (!file.is_valid()) return false;
  // One byte more than the expected content, so that anything longer is seen.
  char buffer[sizeof(kDebugSwitchContent)];
  DWORD total = 0;
  // ReadFile may return fewer bytes than asked, so the loop reads until the buffer is full, the
  // file ends or a read fails. For example, "is_debug_mode=true\n" fills all 19 bytes, and the
  // result is false.
  while (total < sizeof(buffer)) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer + total, sizeof(buffer) - total, &got, nullptr) ||
        got == 0)
      break;
    total += got;
  }
  // Exactly 18 bytes that equal the content are required; a shorter or longer file, or any other
  // text, fails.
  return total == sizeof(kDebugSwitchContent) - 1 &&
         std::string(buffer, total) == kDebugSwitchContent;
}

// Called before every SDK log line: after the first read it only loads two flags.
bool IsDebugMode() {
  ProcessState& state = State();
  // Without a work dir, call_once is never entered, so the single read is not used up. Concurrent
  // first callers may both reach call_once, but only one runs the read.
  if (!state.debug_read.load() && state.work_dir_known.load()) {
    std::call_once(state.debug_once, [&state] {
      // The file can only turn debug on; SetDebugMode can still turn it off later.
      if (ReadDebugSwitchFile(GetProcessWorkDir())) state.debug.store(true);
      state.debug_read.store(true);
    });
  }
  return state.debug.load();
}

void SetDebugMode(bool on) { State().debug.store(on); }

void SetDebugModeForTesting(bool on) { SetDebugMode(on); }

void SetTrskOpen(bool open) { State().trsk_open.store(open); }

bool IsTrskOpen() { return State().trsk_open.load(); }

void AddGlobalContext(int types, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(State().context_mutex);
  // Each set bit is applied on its own. Bits outside the three known types are ignored, so a value
  // of 8 changes nothing.
  for (int bit : {kCrashContext, kJankContext, kGwpAsanContext}) {
    if (types & bit) State().contexts[bit][key] = value;
  }
}

TextMap GetGlobalContext(int type) {
  if (!IsContextType(type)) {
    VeltrinLog(kVltWarning, "vlt_env", "Invalid context type: %d when get context info", type);
    return TextMap();
  }
  std::lock_guard<std::mutex> lock(State().context_mutex);
  auto it = State().contexts.find(type);
  // A copy is returned under the lock, so the caller holds no reference into the shared map.
  return it == State().contexts.end() ? TextMap() : it->second;
}

std::string GetGlobalContextJson(int type) {
  const TextMap map = GetGlobalContext(type);
  // An empty map gives empty text rather than "{}".
  if (map.empty()) return std::string();
  Json::Value object(Json::objectValue);
  for (const auto& pair : map) object[pair.first] = pair.second;
  return StyledJson(object, StyledJsonForm::kEscaped);
}

CommonRequestFields GetCommonRequestFields() {
  std::lock_guard<std::mutex> lock(State().request_mutex);
  // Returned by value while locked, so a concurrent SetCommonRequestFields cannot tear the copy.
  return State().request_fields;
}

void SetCommonRequestFields(const CommonRequestFields& fields) {
  std::lock_guard<std::mutex> lock(State().request_mutex);
  State().request_fields = fields;
}

}  // namespace veltrin_base
