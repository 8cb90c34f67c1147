#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/app/command_line.h"
#include "framework/app/product_info.h"

// What the elevation decisions ask of the system and do to it, so that the decisions run
// as a table in tests (under Wine the user is always an administrator).
struct RelaunchPlatform {
  std::function<bool()> is_vista_or_later;
  std::function<bool()> is_running_as_admin;
  std::function<int(const std::wstring& product_key)> get_installed_mode;
  // Starts program with the full command line as the desktop user.
  std::function<bool(const std::wstring& program, const std::wstring& command_line)> run_as_desktop_user;
  // ShellExecuteW "runas": its result (above 32 on success).
  std::function<INT_PTR(const std::wstring& program, const std::wstring& parameters)> run_as_admin;
  std::function<HRESULT(const ProductInfo& info, const std::wstring& run_argument)> run_update_task;
  std::function<void(const std::string& event, const std::string& ret)> report;

  // The real calls; report appends to the product's update report.
  static RelaunchPlatform System(const ProductInfo& info);
};

// The relaunch decisions of the installer. Each relaunch passes the raw command line on
// and appends a marker switch, so that the copy never relaunches for the same reason.
class CRelaunchChecks {
 public:
  CRelaunchChecks(const CCommandLine& command_line, const std::wstring& raw_line, const ProductInfo& info,
                  RelaunchPlatform platform);

  // True: a de-elevated copy was started and this process ends.
  bool CheckRunAsDesktopUser();
  // True: an elevated copy was started and this process ends.
  bool CheckRunAsAdmin();
  // True: install in this process with *mode (1 current user, 2 all users). False: stop
  // (an elevated copy took over, or elevation failed).
  bool CheckInstallMode(bool quiet, int* mode);

 private:
  const CCommandLine& command_line_;
  std::wstring raw_line_;
  const ProductInfo& info_;
  RelaunchPlatform platform_;
  std::wstring program_;
};
