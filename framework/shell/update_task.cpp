/*
 * Builds the update task's names and run argument and drives the Task Scheduler for it. Each
 * operation without a scheduler parameter opens a CWindowsTaskScheduler for that call alone and
 * passes it to an overload that takes any CTaskScheduler, which is where the decisions are made. A
 * run checks FindTask, then the action's launcher version, then calls RunTask, then WaitTaskResult
 * on the success event and the started process. A delete checks FindTask, then the action path,
 * then calls DeleteTask.
 */
#include "framework/shell/update_task.h"

#include "framework/files/file_version.h"
#include "framework/log/log.h"
#include "framework/shell/task_scheduler.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/base64.h"
#include "framework/text/version_utils.h"

namespace {

const wchar_t kMinimumLauncherVersion[] = L"6.1.0";
const DWORD kEventOnlyWaitMs = 3000;

// This is an ordinal comparison that ignores case but does not normalise paths. For example,
// "c:\PROGRAM FILES\mivo\MIVO.EXE" equals "C:\Program Files\Mivo\Mivo.exe", but a forward slash or
// a trailing separator makes two paths differ.
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Callers use this only after a wait has seen the process end, so the code read is final. A failed
// query counts as failure, and 1 is the only exit code taken as success.
bool ExitedWithOne(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    LogError(L"GetExitCodeProcess failed: %d", GetLastError());
    return false;
  }
  LogInfo(L"ExitCode:%d", code);
  return code == 1;
}

}  // namespace

// Both names are install_dir_name plus a fixed suffix: "Mivo" gives "MivoUpdateTaskMachineUA".
// Products with different install_dir_name therefore get distinct tasks and events.
std::wstring GetUpdateTaskName(const ProductInfo& product_info) {
  return product_info.install_dir_name + L"UpdateTaskMachineUA";
}

std::wstring GetTaskSuccessEventName(const ProductInfo& product_info) {
  return product_info.install_dir_name + L"RunTaskScheduleSuccessEvent";
}

std::wstring BuildTaskRunArgument(const std::wstring& run_type, const std::wstring& exe_path,
                                  const std::wstring& params) {
  // params go in as Base64 because they may hold quotes, such as a quoted setup path, which would
  // end the quoted --run-params value early. exe_path is quoted as it stands.
  return L"--run-type=" + run_type + L" --run-exe=\"" + exe_path + L"\" --run-params=\"" +
         Utils::Base64EncodeString(params) + L"\"";
}

HRESULT RegisterScheduledTask(const std::wstring& task_name, const std::wstring& exe_path,
                              const std::wstring& arguments, const std::wstring& description) {
  // The scheduler, and with it this thread's COM initialisation, lives only until the return.
  CWindowsTaskScheduler scheduler;
  HRESULT hr = scheduler.Open();
  if (FAILED(hr)) return hr;
  return scheduler.RegisterTask(task_name, exe_path, arguments, description);
}

HRESULT DeleteScheduledTask(const std::wstring& task_name, const std::wstring& expected_exe) {
  CWindowsTaskScheduler scheduler;
  HRESULT hr = scheduler.Open();
  if (FAILED(hr)) return hr;
  return DeleteScheduledTask(scheduler, task_name, expected_exe);
}

HRESULT DeleteScheduledTask(CTaskScheduler& scheduler, const std::wstring& task_name,
                            const std::wstring& expected_exe) {
  HRESULT hr = scheduler.FindTask(task_name);
  if (FAILED(hr)) {
    LogInfo(L"task %s not exist", task_name.c_str());
    return hr;
  }
  std::wstring found;
  hr = scheduler.GetTaskActionPath(task_name, &found);
  if (FAILED(hr) || !SamePathIgnoringCase(found, expected_exe)) {
    // Unknown counts as different: it may be another installation's task.
    LogInfo(L"task path not match. %s - %s", expected_exe.c_str(), found.c_str());
    // A path mismatch returns S_FALSE, which is a success code but not S_OK, so callers testing
    // for S_OK see that nothing was deleted.
    return FAILED(hr) ? hr : S_FALSE;
  }
  hr = scheduler.DeleteTask(task_name);
  if (FAILED(hr)) {
    LogError(L"Failed to delete task: %x", hr);
    return hr;
  }
  LogInfo(L"Delete task successfully.");
  return hr;
}

bool IsTaskSupportedByLauncher(const std::wstring& exe_path) {
  // An empty path, such as one left by an unreadable task action, or a missing file is refused
  // before the version resource is read. A file with no version resource is refused as well.
  if (exe_path.empty() || GetFileAttributesW(exe_path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return false;
  Utils::FileVersionStrings strings;
  if (!Utils::ReadFileVersionStrings(exe_path, &strings)) return false;
  LogInfo(L"launcher version is:%s", strings.product_version.c_str());
  // 6.1.0 passes, while 6.0.99 and 1.33.7 fall below the minimum and are refused.
  return Utils::CompareVersion(strings.product_version, kMinimumLauncherVersion) >= 0;
}

HRESULT RunMachineUpdateTask(const ProductInfo& product_info, const std::wstring& run_argument) {
  CWindowsTaskScheduler scheduler;
  HRESULT hr = scheduler.Open();
  if (FAILED(hr)) return hr;
  return RunMachineUpdateTask(scheduler, product_info, run_argument);
}

HRESULT RunMachineUpdateTask(CTaskScheduler& scheduler, const ProductInfo& product_info,
                             const std::wstring& run_argument) {
  const std::wstring task_name = GetUpdateTaskName(product_info);
  HRESULT hr = scheduler.FindTask(task_name);
  // A missing task ends the run with FindTask's own error.
  if (FAILED(hr)) return hr;

  std::wstring launcher;
  // The HRESULT is not checked. When the read fails and leaves launcher empty, the version check
  // below refuses the run with E_FAIL.
  scheduler.GetTaskActionPath(task_name, &launcher);
  if (!IsTaskSupportedByLauncher(launcher)) {
    LogInfo(L"launcher version not support task");
    LogError(L"Task run failed: %x", E_FAIL);
    return E_FAIL;
  }
  DWORD pid = 0;
  hr = scheduler.RunTask(task_name, run_argument, &pid);
  if (FAILED(hr)) {
    LogError(L"Task run failed: %x", hr);
    return hr;
  }
  LogInfo(L"Success! Task successfully run. pid:%d", pid);
  // With no engine process there is nothing to watch. The run is stopped and reported as failed
  // instead of falling through to the event-only wait.
  if (pid == 0) {
    scheduler.StopLastRun();
    return E_FAIL;
  }
  if (!WaitTaskResult(GetTaskSuccessEventName(product_info), pid)) {
    LogError(L"Task run failed");
    return E_FAIL;
  }
  return S_OK;
}

bool WaitTaskResult(const std::wstring& event_name, DWORD pid) {
  // The event is auto-reset and starts unset. If the launcher already created it, this opens the
  // same event. If another kind of object holds the name, the handle stays invalid and the code
  // falls back to the process-only wait.
  CScopedKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, event_name.c_str()));
  CScopedKernelHandle process(
      pid ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr);
  if (event.valid() && process.valid()) {
    const HANDLE both[] = {event.get(), process.get()};
    // With bWaitAll FALSE, the lowest signalled index is reported. So when the event is set and
    // the process has also ended, the event wins.
    const DWORD result = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) {
      LogInfo(L"Trigger event");
      return true;
    }
    if (result == WAIT_OBJECT_0 + 1) return ExitedWithOne(process.get());
    LogError(L"wait event failed: %d", result);
    return false;
  }
  if (process.valid()) {
    // This wait has no time limit, because the launcher's exit is the only answer left.
    const DWORD result = WaitForSingleObject(process.get(), INFINITE);
    if (result == WAIT_OBJECT_0) return ExitedWithOne(process.get());
    LogError(L"wait event failed: %d", result);
    return false;
  }
  if (event.valid()) {
    // Nothing else can end this wait, so it is bounded by kEventOnlyWaitMs.
    const DWORD result = WaitForSingleObject(event.get(), kEventOnlyWaitMs);
    if (result == WAIT_OBJECT_0) {
      LogInfo(L"Trigger event");
      return true;
    }
    LogError(L"wait event failed: %d", result);
    return false;
  }
  LogError(L"invalid event and process.");
  return false;
}
