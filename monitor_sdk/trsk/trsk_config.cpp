/*
 * Turns the caller's open arguments into a Config. BuildConfig checks the pointers, the encryption
 * and compression settings and the version length, then rounds block and cache sizes to pages and
 * decodes the server key. It also fills in the process id, a colon-free process name and, when
 * readable_time is 0, a time-zone suffix. DecodeHex, TimeZoneText and SystemUtcBias are its
 * helpers, and CreateFolderTree makes folders separately.
 */
#include "monitor_sdk/trsk/trsk_config.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Two digits make each byte, high digit first, in either case. An odd length or any non-hex digit
// gives false; on a bad digit, |out| keeps the bytes decoded so far.
bool DecodeHex(const char* text, size_t length, std::vector<uint8_t>* out) {
  if (length % 2 != 0) return false;
  out->clear();
  out->reserve(length / 2);
  for (size_t i = 0; i < length; i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

// The sign is '+' for a zero or negative bias, which means local time is ahead of UTC. The minutes
// field is always 00, so -330 gives 330 / 60 = 5 and "+0500".
std::string TimeZoneText(long bias_minutes) {
  char text[16];
  snprintf(text, sizeof(text), "%c%02ld%02ld", bias_minutes <= 0 ? '+' : '-',
           labs(bias_minutes) / 60, 0L);
  return text;
}

bool SystemUtcBias(long* bias_minutes) {
  TIME_ZONE_INFORMATION info;
  DWORD id = GetTimeZoneInformation(&info);
  if (id == TIME_ZONE_ID_INVALID) return false;
  long bias = info.Bias;
  // The bias of the period in effect is added to Bias; when neither period is reported, Bias alone
  // is used.
  if (id == TIME_ZONE_ID_DAYLIGHT) bias += info.DaylightBias;
  else if (id == TIME_ZONE_ID_STANDARD) bias += info.StandardBias;
  *bias_minutes = bias;
  return true;
}

int BuildConfig(const ConfigArgs& args, Config* out) {
  if (!args.log_dir || !args.cache_dir || !args.version) return TRSK_ERR_ARGUMENT;
  if (!args.name || !args.process_name) return TRSK_ERR_ARGUMENT;
  size_t key_length = 0;
  // Plain logs take no curve. Enciphered ones need one of the two known curves and exactly 2 *
  // kPublicKeySize = 128 hex characters, which are decoded further down.
  if (args.encrypt_mode == 0) {
    if (args.curve != 0) return TRSK_ERR_ARGUMENT;
  } else {
    if (args.curve != TRSK_CURVE_SECP256K1 && args.curve != TRSK_CURVE_SECP256R1)
      return TRSK_ERR_ARGUMENT;
    if (!args.server_key_hex) return TRSK_ERR_ARGUMENT;
    key_length = strlen(args.server_key_hex);
    if (key_length != 2 * kPublicKeySize) return TRSK_ERR_ARGUMENT;
  }
  // Block header fields are one byte wide.
  if (strlen(args.version) > 255) return TRSK_ERR_ARGUMENT;
  if (args.compress_type != TRSK_COMPRESS_NONE && args.compress_type != TRSK_COMPRESS_ZSTD)
    return TRSK_ERR_ARGUMENT;
  if (args.encrypt_mode > 3) return TRSK_ERR_ARGUMENT;

  Config config;
  config.name = args.name;
  config.log_dir = args.log_dir;
  config.max_file_size = args.max_file_size;
  config.max_size = args.max_size;
  config.expire_days = args.expire_days;
  config.cache_dir = args.cache_dir;
  // Block size is rounded down to whole pages with a minimum of one page, and the cache is raised
  // to at least two blocks. For example, block 5000 and cache 100000 give 4096 and 98304, so 24
  // blocks.
  config.block_size = args.block_size / kPageSize * kPageSize;
  if (config.block_size < kPageSize) config.block_size = kPageSize;
  int64_t cache_size = args.cache_size / kPageSize * kPageSize;
  if (cache_size < 2 * static_cast<int64_t>(config.block_size))
    cache_size = 2 * static_cast<int64_t>(config.block_size);
  config.block_count = cache_size / config.block_size;
  config.version = args.version;
  config.stream_mode = args.stream_mode;
  config.readable_time = args.readable_time;
  config.bracket_head = args.bracket_head;
  config.compress_type = args.compress_type;
  config.encrypt_mode = args.encrypt_mode;
  config.curve = args.curve;
  // key_length is nonzero only on the enciphered path, so plain configs keep an empty server key.
  if (key_length && !DecodeHex(args.server_key_hex, key_length, &config.server_key))
    return TRSK_ERR_ARGUMENT;
  config.pid = GetCurrentProcessId();
  config.process_name = args.process_name;
  // Colons become dashes, so "C:app:x" turns into "C-app-x".
  for (wchar_t& c : config.process_name) {
    if (c == L':') c = L'-';
  }
  long bias = 0;
  // tz_text stays empty when readable_time is set or the system bias cannot be read.
  if (config.readable_time == 0 && SystemUtcBias(&bias)) config.tz_text = TimeZoneText(bias);
  *out = std::move(config);
  return TRSK_OK;
}

int CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return TRSK_ERR_ARGUMENT;
  // A path longer than MAX_PATH - 1 (259) characters is reported as a create failure without
  // touching the disk.
  if (path.size() > MAX_PATH - 1) return TRSK_ERR_CREATE;
  return veltrin_base::CreateDirectory(veltrin_base::FilePath(path)) ? TRSK_OK : TRSK_ERR_CREATE;
}

}  // namespace trsk
