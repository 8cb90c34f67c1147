/*
 * Starts processes under the desktop user's token, and inspects or ends other processes.
 * OpenDesktopUserToken duplicates the shell process's token as a primary token.
 * CreateProcessWithPrimaryToken looks up CreateProcessWithTokenW at run time, enables the
 * increase-quota privilege and launches with a given token; CreateProcessAsDesktopUser chains the
 * two. GetProcessFilePath resolves an executable path, falling back from the module name to a
 * device path mapped onto drive letters. PrintProcessMap logs every process with its path, signer
 * and loaded modules.
 */
#include "framework/system/process_utils.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <vector>

#include "framework/files/device_paths.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/trust_utils.h"
#include "framework/text/string_utils.h"

namespace Utils {

namespace {

using CreateProcessWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID,
                                               LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

CreateProcessWithTokenFn GetCreateProcessWithToken() {
  // The static loads the library once; if that load fails, it stays null and every call returns
  // nullptr.
  static const HMODULE advapi32 = LoadMicrosoftSystem32Dll(L"advapi32.dll");
  if (!advapi32) return nullptr;
  // The export is looked up on each call; nullptr when advapi32 lacks it.
  return reinterpret_cast<CreateProcessWithTokenFn>(
      reinterpret_cast<void*>(GetProcAddress(advapi32, "CreateProcessWithTokenW")));
}

bool EnableIncreaseQuotaPrivilege() {
  HANDLE raw = nullptr;
  // Enabling a privilege needs only TOKEN_ADJUST_PRIVILEGES on the own token.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return false;
  CScopedKernelHandle token(raw);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_INCREASE_QUOTA_NAME, &privileges.Privileges[0].Luid))
    return false;
  // Cleared so that the check below sees only what the adjustment leaves behind.
  SetLastError(ERROR_SUCCESS);
  // Succeeds without the privilege too; only the last error tells (ERROR_NOT_ALL_ASSIGNED).
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace

CScopedKernelHandle OpenDesktopUserToken() {
  // The shell window's owner runs as the desktop user; without that window no token is returned.
  HWND shell = GetShellWindow();
  DWORD shell_pid = 0;
  if (!shell || !GetWindowThreadProcessId(shell, &shell_pid) || !shell_pid) return CScopedKernelHandle();
  CScopedKernelHandle shell_process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shell_pid));
  if (!shell_process.valid()) return CScopedKernelHandle();

  HANDLE raw = nullptr;
  // The source token needs only TOKEN_DUPLICATE, since the copy is what gets used.
  if (!OpenProcessToken(shell_process.get(), TOKEN_DUPLICATE, &raw)) return CScopedKernelHandle();
  CScopedKernelHandle shell_token(raw);
  // Reset because shell_token now owns the earlier handle and raw receives the duplicate.
  raw = nullptr;
  const DWORD access = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY |
                       TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  // A primary token with these rights can be assigned to a new process, queried and adjusted.
  if (!DuplicateTokenEx(shell_token.get(), access, nullptr, SecurityImpersonation, TokenPrimary,
                        &raw))
    return CScopedKernelHandle();
  return CScopedKernelHandle(raw);
}

bool CreateProcessWithPrimaryToken(HANDLE token, const std::wstring& application, const std::wstring& command_line,
                                   const std::wstring& current_directory, STARTUPINFOW* startup_info,
                                   PROCESS_INFORMATION* process_info) {
  CreateProcessWithTokenFn create = GetCreateProcessWithToken();
  // Either lack yields false: the export is missing, or the caller's token cannot enable the
  // privilege.
  if (!create || !EnableIncreaseQuotaPrivilege()) return false;
  // The command line goes over as a writable copy; empty strings become nullptr.
  std::wstring mutable_command_line = command_line;
  return create(token, 0, application.empty() ? nullptr : application.c_str(),
                mutable_command_line.empty() ? nullptr : &mutable_command_line[0], 0, nullptr,
                current_directory.empty() ? nullptr : current_directory.c_str(), startup_info,
                process_info) != FALSE;
}

bool CreateProcessAsDesktopUser(const std::wstring& application, const std::wstring& command_line,
                                const std::wstring& current_directory, STARTUPINFOW* startup_info,
                                PROCESS_INFORMATION* process_info) {
  // Checked before any token is opened, so a missing export costs nothing else.
  if (!GetCreateProcessWithToken()) return false;
  const CScopedKernelHandle token = OpenDesktopUserToken();
  // The token closes on return; the handles in process_info belong to the caller.
  return token.valid() &&
         CreateProcessWithPrimaryToken(token.get(), application, command_line, current_directory, startup_info,
                                       process_info);
}

bool KillOtherProcess(DWORD pid) {
  if (pid == GetCurrentProcessId()) return false;
  CScopedKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process.valid()) return false;
  // Exit code 1; the result is true as soon as the process could be opened for termination.
  TerminateProcess(process.get(), 1);
  return true;
}

}  // namespace Utils

std::wstring GetProcessFilePath(DWORD pid) {
  // Limited query rights suffice for both path calls below.
  CScopedKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    LogError(L"OpenProcess %d failed, error=%d", pid, GetLastError());
    return L"";
  }
  wchar_t path[MAX_PATH] = {};
  if (K32GetModuleFileNameExW(process.get(), nullptr, path, MAX_PATH)) return path;
  LogError(L"GetModuleFileNameEx %d failed, error=%d", pid, GetLastError());
  // This name comes in device form, for example \Device\HarddiskVolume2\..., which the drive list
  // below maps to a drive-letter path.
  if (!K32GetProcessImageFileNameW(process.get(), path, MAX_PATH)) {
    LogError(L"GetProcessImageFileName %d failed, error=%d", pid, GetLastError());
    return L"";
  }
  std::vector<Utils::DosDevice> devices;
  if (!Utils::GetDosDevices(&devices)) {
    LogError(L"GetLogicalDriveStrings %d failed, error=%d", pid, GetLastError());
    return L"";
  }
  return Utils::DevicePathToDosPath(path, devices);
}

void PrintProcessMap() {
  CScopedKernelHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!processes.valid()) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(processes.get(), &entry); more;
       more = Process32NextW(processes.get(), &entry)) {
    // Empty when the path cannot be read; the signature check is then skipped and the signer name
    // stays empty.
    const std::wstring path = GetProcessFilePath(entry.th32ProcessID);
    LogInfo(L"pid:%d", entry.th32ProcessID);
    LogInfo(L"file_path:%s", path.c_str());
    LogInfo(L"file_name:%s", entry.szExeFile);
    Utils::SignerName signer;
    if (!path.empty()) Utils::VerifyFileSignature(path, &signer);
    LogInfo(L"file_sign:%s", signer.name.c_str());
    CScopedKernelHandle modules(
        CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, entry.th32ProcessID));
    // Processes whose modules cannot be listed get no module lines and no count.
    if (!modules.valid()) continue;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof(module);
    int count = 0;
    for (BOOL next = Module32FirstW(modules.get(), &module); next;
         next = Module32NextW(modules.get(), &module)) {
      LogInfo(L"module:%s", module.szExePath);
      ++count;
    }
    LogInfo(L"module size:%d", count);
  }
}
