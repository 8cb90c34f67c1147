#pragma once

#include <windows.h>

#include <string>

#include "framework/app/product_info.h"

// The system calls behind the uninstaller's elevation. Under Wine the user is always an
// administrator and no scheduled task runs, so tests hand the application a fake.
class CElevation {
 public:
  virtual ~CElevation() = default;

  // Wine's ntdll is unsigned, so the version check the program trusts says no there.
  virtual bool IsVistaOrLater();
  virtual bool IsRunningAsAdmin();
  // Runs the program through the machine-wide update task and waits for its start.
  virtual HRESULT RunUpdateTask(const ProductInfo& info, const std::wstring& run_argument);
  // ShellExecuteW with the "runas" verb; its result, above 32 when the program started.
  virtual INT_PTR RunAs(const std::wstring& exe, const std::wstring& params,
                        const std::wstring& directory);
};
