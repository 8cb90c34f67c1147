// The smallest program the launcher bench starts: it appends the time of its first
// instruction to the launch log, in the stand-in application's line format, and ends.
// Its start is what one more process costs, the floor under the launcher's added time.
// Built a second time as bare_start_shell, which also loads shlwapi at its start as the
// launcher does for its path and registry helpers: under Wine that brings user32 and its
// start-up in, a cost of the platform that Windows pays in a few milliseconds.
#include <windows.h>
#ifdef ORVEL_BARE_START_SHELL
#include <shlwapi.h>
#endif

#include <cstdio>

int wmain(int, wchar_t**) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const unsigned long long time_us = (ticks - 116444736000000000ULL) / 10;
  wchar_t log[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", log, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return 1;
#ifdef ORVEL_BARE_START_SHELL
  if (!PathFindFileNameW(log)) return 1;
#endif
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char line[64];
  const int size = snprintf(line, sizeof(line), "{\"time_us\": %llu}\r\n", time_us);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}
