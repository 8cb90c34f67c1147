/*
 * Implements the C interface of trsk over a handle that owns a configuration, a log writer and a
 * cache. trsk_open builds the configuration from its arguments and creates the log folder. It then
 * makes the writer, and the cache that is given the writer, and hands the handle out only after
 * the cache opens. Each write call filters by level and null arguments, formats one stamped line
 * into a stack buffer, appends it to the cache and, when echo is set, prints it to stdout. Flush
 * calls pass on to the cache, and trsk_close deletes the handle with everything it owns.
 */
#include "monitor_sdk/trsk/trsk.h"

#include <stdio.h>

#include <memory>

#include "monitor_sdk/trsk/trsk_cache.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_line.h"
#include "monitor_sdk/trsk/trsk_log_writer.h"

// Members are destroyed in reverse order, so the cache goes before the writer it was given, and
// the writer before the config both were built from.
struct trsk_handle {
  int min_level = 0;
  int echo = 0;
  std::unique_ptr<trsk::Config> config;
  std::unique_ptr<trsk::CLogWriter> writer;
  std::unique_ptr<trsk::CCache> cache;
};

namespace {

// A line is kept only when the handle, tag and text are all present and level is at least
// min_level; with min_level TRSK_LEVEL_INFO (2), a TRSK_LEVEL_DEBUG (1) line is dropped.
bool Accepts(const trsk_handle* handle, int level, const char* tag, const void* text) {
  return handle && tag && text && level >= handle->min_level;
}

}  // namespace

int trsk_open(trsk_handle** out, int min_level, int echo, const wchar_t* name,
              const wchar_t* process_name, const wchar_t* log_dir, int max_file_size, int max_size,
              int expire_days, const wchar_t* cache_dir, int block_size, int64_t cache_size,
              const char* version, int stream_mode, int readable_time, int bracket_head,
              uint8_t compress_type, uint8_t encrypt_mode, uint8_t curve,
              const char* server_key_hex) {
  if (!out) return TRSK_ERR_ARGUMENT;
  *out = nullptr;
  trsk::ConfigArgs args;
  args.name = name;
  args.process_name = process_name;
  args.log_dir = log_dir;
  args.max_file_size = max_file_size;
  args.max_size = max_size;
  args.expire_days = expire_days;
  args.cache_dir = cache_dir;
  args.block_size = block_size;
  args.cache_size = cache_size;
  args.version = version;
  args.stream_mode = stream_mode;
  args.readable_time = readable_time;
  args.bracket_head = bracket_head;
  args.compress_type = compress_type;
  args.encrypt_mode = encrypt_mode;
  args.curve = curve;
  args.server_key_hex = server_key_hex;

  std::unique_ptr<trsk_handle> handle(new (std::nothrow) trsk_handle);
  if (!handle) return TRSK_ERR_MEMORY;
  handle->min_level = min_level;
  handle->echo = echo;
  handle->config.reset(new trsk::Config);
  int rc = trsk::BuildConfig(args, handle->config.get());
  if (rc != TRSK_OK) return rc;
  rc = trsk::CreateFolderTree(handle->config->log_dir);
  if (rc != TRSK_OK) {
    printf("create log dir ERROR: %d\n", rc);
    return rc;
  }
  handle->writer.reset(new trsk::CLogWriter(*handle->config));
  handle->cache.reset(new trsk::CCache(*handle->config, handle->writer.get()));
  rc = handle->cache->Open();
  if (rc != TRSK_OK) return rc;
  *out = handle.release();
  return TRSK_OK;
}

void trsk_close(trsk_handle* handle) {
  delete handle;
}

void trsk_write_text(trsk_handle* handle, int level, const char* tag, const char* text) {
  if (!Accepts(handle, level, tag, text)) return;
  char line[trsk::kLineBufferSize];
  uint64_t stamp = 0;
  int length = trsk::BuildTextLine(*handle->config, level, tag, text, line, &stamp);
  handle->cache->Append(line, static_cast<size_t>(length), stamp);
  if (handle->echo) printf("%d %s: %s\n", level, tag, text);
}

void trsk_vwrite(trsk_handle* handle, int level, const char* tag, const char* format,
                 va_list args) {
  if (!Accepts(handle, level, tag, format)) return;
  char line[trsk::kLineBufferSize];
  uint64_t stamp = 0;
  va_list echo_args;
  // BuildFormattedLine consumes args, so the echo needs its own copy, taken before that use and
  // ended after the echo.
  va_copy(echo_args, args);
  int length = trsk::BuildFormattedLine(*handle->config, level, tag, format, args, line, &stamp);
  handle->cache->Append(line, static_cast<size_t>(length), stamp);
  if (handle->echo) {
    printf("%d %s: ", level, tag);
    vprintf(format, echo_args);
    printf("\n");
  }
  va_end(echo_args);
}

void trsk_write(trsk_handle* handle, int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  trsk_vwrite(handle, level, tag, format, args);
  va_end(args);
}

int trsk_guard_open(trsk_handle* handle) {
  if (!handle) return TRSK_ERR_ARGUMENT;
  return handle->cache->OpenGuard();
}

int trsk_flush(trsk_handle* handle, int timeout_ms) {
  if (!handle) return TRSK_ERR_ARGUMENT;
  return handle->cache->RequestWriteOutAndWait(timeout_ms);
}

int trsk_flush_async(trsk_handle* handle) {
  if (!handle) return TRSK_ERR_ARGUMENT;
  return handle->cache->RequestWriteOut();
}

void trsk_set_level(trsk_handle* handle, int min_level) {
  if (handle) handle->min_level = min_level;
}

void trsk_set_echo(trsk_handle* handle, int echo) {
  if (handle) handle->echo = echo;
}

const wchar_t* trsk_log_dir(const trsk_handle* handle) {
  return handle ? handle->config->log_dir.c_str() : nullptr;
}
