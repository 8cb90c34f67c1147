#pragma once

#include <windows.h>

#include <string>

#include "framework/app/product_info.h"

class CTaskScheduler;

// The machine-wide update task: it runs the launcher elevated, with no trigger, when a
// program of the suite asks. Each operation initialises COM for itself and returns an
// HRESULT.

std::wstring GetUpdateTaskName(const ProductInfo& product_info);
// The named event the launcher sets once the requested program has started.
std::wstring GetTaskSuccessEventName(const ProductInfo& product_info);

// The text that replaces $(Arg0) in the task's arguments:
//   --run-type=TYPE --run-exe="EXE" --run-params="<Base64 of params>"
std::wstring BuildTaskRunArgument(const std::wstring& run_type, const std::wstring& exe_path,
                                  const std::wstring& params);

HRESULT RegisterScheduledTask(const std::wstring& task_name, const std::wstring& exe_path,
                              const std::wstring& arguments, const std::wstring& description);

// Deletes the task only when its action runs expected_exe (compared ignoring case), so
// another installation's task is never removed; a task whose action cannot be read is
// kept for the same reason.
HRESULT DeleteScheduledTask(const std::wstring& task_name, const std::wstring& expected_exe);
HRESULT DeleteScheduledTask(CTaskScheduler& scheduler, const std::wstring& task_name,
                            const std::wstring& expected_exe);

// Launchers from 6.1.0 on understand the run argument.
bool IsTaskSupportedByLauncher(const std::wstring& exe_path);

// Runs the update task with run_argument and waits until the launcher reports that it
// started the program (or exits with 1). E_FAIL when the task's launcher is too old.
HRESULT RunMachineUpdateTask(const ProductInfo& product_info, const std::wstring& run_argument);
HRESULT RunMachineUpdateTask(CTaskScheduler& scheduler, const ProductInfo& product_info,
                             const std::wstring& run_argument);

// True when the named event is set first, or the process ends first with exit code 1.
// Without a process the event is given 3 seconds.
bool WaitTaskResult(const std::wstring& event_name, DWORD pid);
