#include "uninstaller/self_delete_batch.h"

#include <windows.h>

#include <string>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "framework/text/time_utils.h"

namespace UninstallUtils {

namespace {

const wchar_t kExeVariable[] = L"ORVEL_UNINSTALL_SELF_EXE";
const wchar_t kDirectoryVariable[] = L"ORVEL_UNINSTALL_SELF_DIR";

}  // namespace

bool DeleteSelfByBatch() {
  const std::wstring exe = Utils::GetModulePath();
  std::wstring directory = Utils::GetDirectoryPart(exe);
  if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
  if (directory.size() <= 3) return false;
  // The batch is written to and started from the user's temporary folder, which the user
  // may turn elsewhere in between: never for a program with administrator rights.
  if (Utils::IsRunningAsAdmin()) {
    LogError(L"UninstallUtils::DeleteSelfByBatch refused: elevated, no batch in the user's temporary folder, error=%d",
             ERROR_ACCESS_DENIED);
    return false;
  }

  const std::wstring batch = Utils::GetTempDirPath(
      Utils::FormatString(L"uninst-%lld.bat", static_cast<long long>(Utils::GetCurrentTimeMs())));
  // The paths reach the batch through its environment: cmd reads a batch file in the
  // OEM code page and expands % inside it, but takes variables as they are.
  const std::string bytes = std::string("@echo off\r\nping -n 2 127.0.0.1 >nul\r\ndel /q \"%") +
                            Utils::WideToUtf8(kExeVariable) + "%\"\r\nrd \"%" +
                            Utils::WideToUtf8(kDirectoryVariable) + "%\"\r\n";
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
  SetEnvironmentVariableW(kExeVariable, exe.c_str());
  SetEnvironmentVariableW(kDirectoryVariable, directory.c_str());
  const BOOL started =
      CreateProcessW(cmd.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                     nullptr, Utils::GetTempDirPath(L"").c_str(), &startup, &info);
  const DWORD error = started ? 0 : GetLastError();
  SetEnvironmentVariableW(kExeVariable, nullptr);
  SetEnvironmentVariableW(kDirectoryVariable, nullptr);
  if (!started) {
    LogError(L"UninstallUtils::DeleteSelfByBatch start %s failed, error=%d", batch.c_str(),
             static_cast<int>(error));
    return false;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  return true;
}

}  // namespace UninstallUtils
