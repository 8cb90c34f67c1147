// trsk: a log-file library. Lines go to memory-mapped cache blocks; a writer thread moves
// full blocks, compressed and enciphered, into rolling ".trsk.hot" files.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TRSK_LEVEL_VERBOSE = 0,
  TRSK_LEVEL_DEBUG = 1,
  TRSK_LEVEL_INFO = 2,
  TRSK_LEVEL_WARNING = 3,
  TRSK_LEVEL_ERROR = 4,
  TRSK_LEVEL_FATAL = 5,
};

enum {
  TRSK_OK = 0,
  TRSK_ERR_SYSTEM = 1001,        // a system call failed with errno 0
  TRSK_ERR_ARGUMENT = 1002,
  TRSK_ERR_MEMORY = 1003,
  TRSK_ERR_BLOCK_FULL = 1004,    // internal: a new block is taken
  TRSK_ERR_COMPRESS = 1008,
  TRSK_ERR_KEY_AGREEMENT = 1009,
  TRSK_ERR_BLOCK_EXISTS = 1010,  // internal
  TRSK_ERR_BLOCK_EMPTY = 1011,   // internal: the stale block file is deleted
  TRSK_ERR_FLUSH_TIMEOUT = 1012,
  TRSK_ERR_CREATE = -1,          // folder, event or thread
};

enum { TRSK_COMPRESS_NONE = 0, TRSK_COMPRESS_ZSTD = 2 };
enum { TRSK_CURVE_NONE = 0, TRSK_CURVE_SECP256K1 = 1, TRSK_CURVE_SECP256R1 = 2 };

typedef struct trsk_handle trsk_handle;

int trsk_open(trsk_handle** out, int min_level, int echo, const wchar_t* name,
              const wchar_t* process_name, const wchar_t* log_dir, int max_file_size, int max_size,
              int expire_days, const wchar_t* cache_dir, int block_size, int64_t cache_size,
              const char* version, int stream_mode, int readable_time, int bracket_head,
              uint8_t compress_type, uint8_t encrypt_mode, uint8_t curve,
              const char* server_key_hex);
// The current block stays in its file for the next open.
void trsk_close(trsk_handle* handle);

void trsk_write_text(trsk_handle* handle, int level, const char* tag, const char* text);
void trsk_write(trsk_handle* handle, int level, const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 4, 5)));
void trsk_vwrite(trsk_handle* handle, int level, const char* tag, const char* format,
                 va_list args) __attribute__((format(gnu_printf, 4, 0)));

// Lines dropped because no cache block had room are told of by one summary line before the
// next line kept. The guard keeps that count in "<process>__<name>.trsk.guard" beside the
// cache blocks from now on, so that a count a crash left unreported is told of after the
// next open of the guard.
int trsk_guard_open(trsk_handle* handle);

int trsk_flush(trsk_handle* handle, int timeout_ms);
int trsk_flush_async(trsk_handle* handle);

void trsk_set_level(trsk_handle* handle, int min_level);
void trsk_set_echo(trsk_handle* handle, int echo);
const wchar_t* trsk_log_dir(const trsk_handle* handle);

#ifdef __cplusplus
}
#endif
