#include "uninstaller/self_delete_batch.h"

#include <windows.h>

#include <string>

#include "framework/file_utils.h"
#include "framework/known_folders.h"
#include "framework/log.h"
#include "framework/path_utils.h"
#include "framework/scoped_handle.h"
#include "framework/string_utils.h"
#include "framework/text_conversion.h"
#include "framework/time_utils.h"

namespace UninstallUtils {

namespace {

// cmd expands %NAME% inside a batch even within quotes.
std::wstring EscapeForBatch(const std::wstring& path) {
  std::wstring escaped;
  for (wchar_t c : path) {
    if (c == L'%') escaped += L'%';
    escaped += c;
  }
  return escaped;
}

}  // namespace

bool DeleteSelfByBatch() {
  const std::wstring exe = Utils::GetModulePath();
  std::wstring directory = Utils::GetDirectoryPart(exe);
  if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
  if (directory.size() <= 3) return false;

  const std::wstring batch = Utils::GetTempDirPath(
      Utils::FormatString(L"uninst-%lld.bat", static_cast<long long>(Utils::GetCurrentTimeMs())));
  // UTF-8 throughout, so that a folder name outside the code page survives.
  const std::wstring script = L"@echo off\r\nchcp 65001 >nul\r\nping -n 2 127.0.0.1 >nul\r\ndel /q \"" +
                              EscapeForBatch(exe) + L"\"\r\nrd \"" + EscapeForBatch(directory) +
                              L"\"\r\n";
  const std::string bytes = Utils::WideToUtf8(script);
  if (Utils::WriteStringToFile(batch, bytes, false) != static_cast<int>(bytes.size())) {
    LogError(L"UninstallUtils::DeleteSelfByBatch write %s failed", batch.c_str());
    return false;
  }
  std::wstring command_line = L"cmd.exe /c \"" + batch + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  const std::wstring cmd = Utils::GetSystem32Path(L"cmd.exe");
  if (!CreateProcessW(cmd.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, Utils::GetTempDirPath(L"").c_str(), &startup, &info)) {
    LogError(L"UninstallUtils::DeleteSelfByBatch start %s failed, error=%d", batch.c_str(),
             GetLastError());
    return false;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  return true;
}

}  // namespace UninstallUtils
