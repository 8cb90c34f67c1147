/*
 * Gives the log interface functions that accept and discard every call, so callers link and run
 * with no log output.
 */
#include "framework/log.h"

// Placeholder until the log file lands: every line is dropped, as before OpenLogFile.

void OpenLogFile(const std::wstring&, const std::wstring&) {}
void SetLogTag(const std::wstring&) {}
void SetLogEncodeDisabled(bool) {}
void LogWrite(const wchar_t*, const wchar_t*, va_list) {}

// Each generated level function packs its variable arguments into a va_list and passes them to
// LogWrite with its four-letter level tag.
#define ORVEL_LOG_LEVEL_FN(name, level)      \
  void name(const wchar_t* format, ...) {    \
    va_list args;                            \
    va_start(args, format);                  \
    LogWrite(level, format, args);           \
    va_end(args);                            \
  }
ORVEL_LOG_LEVEL_FN(LogDebug, L"DEBG")
ORVEL_LOG_LEVEL_FN(LogInfo, L"INFO")
ORVEL_LOG_LEVEL_FN(LogWarn, L"WARN")
ORVEL_LOG_LEVEL_FN(LogError, L"ERRO")
