// The API calls that open the SDK's trsk log, in an object file of their own: a program
// that never opens one links none of the trsk library nor its compressor.
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/process_state.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/base/veltrin_log.h"
#include "monitor_sdk/log/sdk_trsk.h"

namespace veltrin {

namespace {

namespace vb = veltrin_base;

// Validates the two required strings, converts them from UTF-8 to UTF-16, opens the log with the
// process's debug mode and the config's lock_guard, max_size and expire_days, logs the outcome and
// records it in the process state.
void DoInitTrsk(const TrskInitConfig& config) {
  // A null directory or process name returns before SetTrskOpen, so the recorded open state is
  // left as it was.
  if (!config.database_dir || !config.process_name) {
    vb::VeltrinLog(vb::kVltError, "vlt_wrapper", "trsk dir is null or process_name is null");
    return;
  }
  const std::wstring dir = vb::Utf8ToUtf16(config.database_dir);
  const std::wstring name = vb::Utf8ToUtf16(config.process_name);
  const bool debug = vb::IsDebugMode();
  vb::VeltrinLog(vb::kVltDebug, "vlt_wrapper", "Begin to init trsk.");
  const bool opened = OpenSdkTrsk(dir, name, nullptr, nullptr, debug, config.lock_guard,
                                  config.max_size, config.expire_days);
  // A failure is logged as a warning, not an error, with the same five values; max_size and
  // expire_days are cast to long long to match %lld.
  vb::VeltrinLog(opened ? vb::kVltInfo : vb::kVltWarning, "vlt_wrapper",
                 opened ? "Init trsk with config: database:%s. process_name: %s. lock_guard: %d. "
                          "max_size: %lld MB. expire_days: %lld."
                        : "Failed to init trsk with config: database:%s. process_name: %s. "
                          "lock_guard: %d. max_size: %lld MB. expire_days: %lld.",
                 config.database_dir, config.process_name, config.lock_guard ? 1 : 0,
                 static_cast<long long>(config.max_size),
                 static_cast<long long>(config.expire_days));
  // Both outcomes are recorded, so a failed open clears an earlier open state.
  vb::SetTrskOpen(opened);
}

}  // namespace

// The handle is not used; only the config decides what is opened.
void InitTrsk(VeltrinWrapper* /*handle*/, const TrskInitConfig& config) { DoInitTrsk(config); }

// Only the directory and name are set; every other field keeps TrskInitConfig's default.
void InitTrsk(VeltrinWrapper* handle, const char* dir, const char* process_name) {
  TrskInitConfig config;
  config.database_dir = dir;
  config.process_name = process_name;
  InitTrsk(handle, config);
}

void InitTrsk(VeltrinWrapper* handle, const char* dir, const char* process_name, bool lock_guard) {
  TrskInitConfig config;
  config.database_dir = dir;
  config.process_name = process_name;
  config.lock_guard = lock_guard;
  InitTrsk(handle, config);
}

}  // namespace veltrin
