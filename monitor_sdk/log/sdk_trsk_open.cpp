// Opening the SDK's trsk log, the one place that calls into the trsk library (see
// SdkTrskCalls).
#include <algorithm>
#include <climits>

#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/trsk/trsk.h"

#ifndef ORVEL_SDK_TRSK_SERVER_KEY
#error "ORVEL_SDK_TRSK_SERVER_KEY names the monitoring service's trsk public key"
#endif

namespace veltrin {

namespace {

// Passed to trsk_open right after log_dir, as an int of 4 MiB.
constexpr int kMaxFileSize = 4 * 1024 * 1024;
constexpr int kBlockSize = 65536;
// Three blocks, 196608 bytes.
constexpr int64_t kCacheSize = 3 * kBlockSize;

trsk_handle* OpenLog(const std::wstring& process_name, const std::wstring& log_dir,
                     const std::wstring& cache_dir, int64_t max_size_mb, int64_t expire_days,
                     const char* version, const char* server_key_hex) {
  trsk_handle* handle = nullptr;
  // max_size_mb is turned into bytes, and both limits are clamped to INT_MAX because trsk_open
  // takes ints. 100 MB gives 104857600, while 4096 MB (4294967296 bytes) becomes 2147483647.
  const int result = trsk_open(
      &handle, TRSK_LEVEL_VERBOSE, /*echo=*/0, L"default", process_name.c_str(), log_dir.c_str(),
      kMaxFileSize, static_cast<int>(std::min<int64_t>(max_size_mb * 1048576, INT_MAX)),
      static_cast<int>(std::min<int64_t>(expire_days, INT_MAX)),
      cache_dir.c_str(), kBlockSize, kCacheSize, version ? version : "1.0.0",
      /*stream_mode=*/1, /*readable_time=*/0, /*bracket_head=*/1, TRSK_COMPRESS_ZSTD,
      /*encrypt_mode=*/1, TRSK_CURVE_SECP256K1,
      server_key_hex ? server_key_hex : ORVEL_SDK_TRSK_SERVER_KEY);
  // Any result other than TRSK_OK becomes a null handle, which OpenSdkTrskWith reports as false.
  return result == TRSK_OK ? handle : nullptr;
}

// Field order follows SdkTrskCalls: open, write_text, flush, close. OpenLog stands in for open so
// that the settings above are fixed in one place.
const SdkTrskCalls kTrskCalls = {&OpenLog, &trsk_write_text, &trsk_flush, &trsk_close};

}  // namespace

bool OpenSdkTrsk(const std::wstring& dir, const std::wstring& process_name, const char* version,
                 const char* server_key_hex, bool also_debug, bool lock_guard, int64_t max_size_mb,
                 int64_t expire_days) {
  return OpenSdkTrskWith(kTrskCalls, dir, process_name, version, server_key_hex, also_debug,
                         lock_guard, max_size_mb, expire_days);
}

}  // namespace veltrin
