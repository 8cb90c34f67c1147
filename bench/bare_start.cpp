// The smallest program the launcher bench starts: it appends the time of its first
// instruction to the launch log, in the stand-in application's line format, and ends.
// Its start is what one more process costs, the floor under the launcher's added time.
#include <windows.h>

#include <cstdio>

int wmain(int, wchar_t**) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const unsigned long long time_us = (ticks - 116444736000000000ULL) / 10;
  wchar_t log[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", log, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return 1;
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
