/*
 * Formats messages into time-stamped lines carrying the process and thread ids. Each line goes to
 * the opened file, or to standard output while no file is open.
 */
#include "installer/engine/setup_log.h"

#include <cstdarg>
#include <cstdio>

#include "framework/files/known_folders.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

constexpr int kMessageChars = 2048;
constexpr int kLineBytes = 2000;

}  // namespace

CSetupLog& CSetupLog::Instance() {
  static CSetupLog log;
  return log;
}

bool CSetupLog::Open(const std::wstring& file_name) {
  const std::wstring path = Utils::GetTempDirPath(file_name.empty() ? L"zqsetup.log" : file_name);
  // CREATE_ALWAYS empties an existing log; the share flags let other processes read or delete it
  // while it is open.
  file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file_.valid();
}

void CSetupLog::Write(const char* format, ...) {
  char message[kMessageChars];
  va_list args;
  va_start(args, format);
  // A message longer than 2047 characters is cut; vsnprintf ends the buffer with a NUL.
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  _WriteLine(message);
}

void CSetupLog::WriteW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring message = Utils::FormatStringV(format, args);
  va_end(args);
  _WriteLine(Utils::WideToUtf8(message));
}

void CSetupLog::_WriteLine(const std::string& message) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[kLineBytes + 1];
  int length = snprintf(line, sizeof(line), "%04d%02d%02d-%02d:%02d:%02d:%03d [%04d:%04d] - %s\r\n",
                        now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        now.wMilliseconds, static_cast<int>(GetCurrentProcessId()),
                        static_cast<int>(GetCurrentThreadId()), message.c_str());
  // snprintf returns the length it would have written; a negative value means a formatting error,
  // and then nothing is written.
  if (length < 0) return;
  // A longer line is cut to the 2000 bytes the buffer holds, which loses its end and the CRLF.
  if (length > kLineBytes) length = kLineBytes;
  if (file_.valid()) {
    DWORD written = 0;
    WriteFile(file_.get(), line, static_cast<DWORD>(length), &written, nullptr);
  } else {
    fwrite(line, 1, static_cast<size_t>(length), stdout);
    fflush(stdout);
  }
}
