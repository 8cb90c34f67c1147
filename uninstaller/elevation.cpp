/*
 * Default versions of the elevation hooks: each one forwards to a single system or framework call,
 * so a subclass can replace any of them.
 */
#include "uninstaller/elevation.h"

#include <shellapi.h>

#include "framework/shell/update_task.h"
#include "framework/system/system_checks.h"

bool CElevation::IsVistaOrLater() { return Utils::IsVistaOrLater(); }

bool CElevation::IsRunningAsAdmin() { return Utils::IsRunningAsAdmin(); }

HRESULT CElevation::RunUpdateTask(const ProductInfo& info, const std::wstring& run_argument) {
  return RunMachineUpdateTask(info, run_argument);
}

INT_PTR CElevation::RunAs(const std::wstring& exe, const std::wstring& params,
                          const std::wstring& directory) {
  // The HINSTANCE that ShellExecuteW returns carries only a status value, and the cast exposes it
  // as an integer.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", exe.c_str(), params.c_str(),
                                                 directory.c_str(), SW_SHOW));
}
