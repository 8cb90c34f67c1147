// The configuration record of one open trsk log, with the checks made at open.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace trsk {

constexpr int kLineBufferSize = 4224;
constexpr int kMaxTextBytes = 4096;
constexpr int kPageSize = 4096;
constexpr int kPublicKeySize = 64;

struct Config {
  std::wstring name;
  std::wstring log_dir;
  int max_file_size = 0;
  int max_size = 0;
  int expire_days = 0;
  std::wstring cache_dir;
  int block_size = 0;
  int64_t block_count = 0;
  std::string version;
  int stream_mode = 0;
  int readable_time = 0;
  int bracket_head = 0;
  uint8_t compress_type = 0;
  uint8_t encrypt_mode = 0;
  uint8_t curve = 0;
  std::vector<uint8_t> server_key;
  uint32_t pid = 0;
  std::wstring process_name;
  std::string tz_text;

  bool Enciphers() const { return encrypt_mode != 0 && curve != 0 && !server_key.empty(); }
};

struct ConfigArgs {
  const wchar_t* name = nullptr;
  const wchar_t* process_name = nullptr;
  const wchar_t* log_dir = nullptr;
  int max_file_size = 0;
  int max_size = 0;
  int expire_days = 0;
  const wchar_t* cache_dir = nullptr;
  int block_size = 0;
  int64_t cache_size = 0;
  const char* version = nullptr;
  int stream_mode = 0;
  int readable_time = 0;
  int bracket_head = 0;
  uint8_t compress_type = 0;
  uint8_t encrypt_mode = 0;
  uint8_t curve = 0;
  const char* server_key_hex = nullptr;
};

// Every check but the creation of log_dir; returns a result code.
int BuildConfig(const ConfigArgs& args, Config* out);

// "+0800" style suffix from a UTC bias (UTC minus local time) in minutes.
std::string TimeZoneText(long bias_minutes);
// The system's current bias; false when the time-zone information cannot be read.
bool SystemUtcBias(long* bias_minutes);

// Creates the folder with its missing parents: 0, -1, or 1002 for an empty path.
int CreateFolderTree(const std::wstring& path);

bool DecodeHex(const char* text, size_t length, std::vector<uint8_t>* out);

}  // namespace trsk
