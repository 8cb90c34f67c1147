/*
 * Decides whether the installer starts a copy of itself with other rights and which install mode
 * it uses. Every rights query, launch and report goes through the RelaunchPlatform functions, so
 * CRelaunchChecks holds only the decisions. System fills those functions with real Windows calls
 * and the product's update report.
 */
#include "installer/relaunch_checks.h"

#include <shellapi.h>

#include "framework/files/data_dir_files.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/log/log.h"
#include "framework/shell/update_task.h"
#include "framework/system/process_utils.h"
#include "framework/system/system_checks.h"

namespace {

// Returns an empty string when the call fails or when the path does not fit. A length of MAX_PATH
// or more is the buffer size the call needs, not a path.
std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

RelaunchPlatform RelaunchPlatform::System(const ProductInfo& info) {
  RelaunchPlatform platform;
  platform.is_vista_or_later = [] { return Utils::IsVistaOrLater(); };
  platform.is_running_as_admin = [] { return Utils::IsRunningAsAdmin(); };
  platform.get_installed_mode = [](const std::wstring& key) { return ProjUtils::GetInstalledMode(key); };
  platform.run_as_desktop_user = [](const std::wstring& program, const std::wstring& command_line) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The relaunched copies start in this process's working directory, so relative paths on the
    // command line still resolve.
    if (!Utils::CreateProcessAsDesktopUser(program, command_line, CurrentDirectory(), &startup, &process)) {
      return false;
    }
    // The child is never waited on, so both handles are closed at once.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  };
  platform.run_as_admin = [](const std::wstring& program, const std::wstring& parameters) {
    const std::wstring directory = CurrentDirectory();
    // ShellExecuteW returns an HINSTANCE that holds an error code or a value above 32, so it is
    // cast to INT_PTR for the caller's comparison.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", program.c_str(), parameters.c_str(),
                                                   directory.c_str(), SW_SHOW));
  };
  platform.run_update_task = [](const ProductInfo& product, const std::wstring& argument) {
    return RunMachineUpdateTask(product, argument);
  };
  // data_dir and version are copied into the lambda, so report keeps no reference into info.
  const std::wstring data_dir = info.data_dir;
  const std::string version = info.product_version_utf8;
  platform.report = [data_dir, version](const std::string& event, const std::string& ret) {
    ProjUtils::AppendUpdateReport(data_dir, event, "", "version", version, "ret", ret);
  };
  return platform;
}

CRelaunchChecks::CRelaunchChecks(const CCommandLine& command_line, const std::wstring& raw_line,
                                 const ProductInfo& info, RelaunchPlatform platform)
    : command_line_(command_line),
      raw_line_(raw_line),
      info_(info),
      platform_(std::move(platform)),
      program_(Utils::GetModulePath()) {}

// The marker checks come before the rights queries, so a copy that already carries
// tried_desktop_user queries nothing. Only an elevated process on Vista or later sheds its rights.
bool CRelaunchChecks::CheckRunAsDesktopUser() {
  if (!command_line_.Has(L"as_desktop_user") || command_line_.Has(L"tried_desktop_user") ||
      !platform_.is_vista_or_later() || !platform_.is_running_as_admin()) {
    return false;
  }
  LogWarn(L"CInstallWindow::_CheckRunAsDesktopUser, rerun as desktop user");
  // The program path is quoted because it may hold spaces. For example, with program C:\a
  // b\setup.exe and raw line --as_desktop_user, this gives "C:\a b\setup.exe" --as_desktop_user
  // --tried_desktop_user.
  const std::wstring command_line = L"\"" + program_ + L"\" " + raw_line_ + L" --tried_desktop_user";
  if (platform_.run_as_desktop_user(program_, command_line)) return true;
  LogError(L"CInstallApp::_CheckRunAsDesktopUser, RunAsDesktopUser failed, path=%s, cmd=%s, error=%d",
           program_.c_str(), command_line.c_str(), static_cast<int>(GetLastError()));
  return false;
}

// Mirrors the desktop check, but acts only when the process is not elevated.
bool CRelaunchChecks::CheckRunAsAdmin() {
  if (!command_line_.Has(L"as_admin_user") || command_line_.Has(L"tried_admin_user") ||
      !platform_.is_vista_or_later() || platform_.is_running_as_admin()) {
    return false;
  }
  const std::wstring parameters = raw_line_ + L" --tried_admin_user";
  // Unlike the desktop launch, the program is passed apart from the parameters, so the parameters
  // carry only the raw line and the marker. A result of 32 or less, such as a declined prompt,
  // lets this process go on.
  if (platform_.run_as_admin(program_, parameters) > 32) return true;
  LogError(L"CInstallApp::_CheckRunAsAdmin, ShellExecuteW failed, path=%s, cmd=%s, error=%d", program_.c_str(),
           parameters.c_str(), static_cast<int>(GetLastError()));
  return false;
}

// An installed mode of 0 means no install; 2 is an all-users install, and any other value is
// handled as per user. An existing install fixes the mode and overrides the switch with a warning,
// so only a new install with all_user, or an all-users install, goes on to the rights steps.
bool CRelaunchChecks::CheckInstallMode(bool quiet, int* mode) {
  const std::wstring requested = command_line_.GetString(L"install_mode");
  LogInfo(L"orvel command line install mode is %s", requested.c_str());
  const int installed = platform_.get_installed_mode(info_.product_key);
  LogInfo(L"orvel old version install mode is %d", installed);
  if (installed == 0) {
    if (requested != L"all_user") {
      LogInfo(L"orvel new install cur_user");
      LogInfo(L"orvel install for cur_user, skip become admin");
      *mode = 1;
      return true;
    }
    LogInfo(L"orvel new install all_user");
  } else if (installed == 2) {
    if (!requested.empty() && requested != L"all_user") {
      LogWarn(L"orvel overwrite install all_user, command '%s' ignored", requested.c_str());
    }
  } else {
    if (!requested.empty() && requested != L"cur_user") {
      LogWarn(L"orvel overwrite install cur_user, command '%s' ignored", requested.c_str());
    }
    LogInfo(L"orvel install for cur_user, skip become admin");
    *mode = 1;
    return true;
  }

  // When the process is already elevated, it installs for all users itself.
  if (platform_.is_running_as_admin()) {
    LogInfo(L"orvel install for all user");
    *mode = 2;
    return true;
  }
  // After a failed elevation, or before Vista, the install falls back to the current user even
  // over an all-users install, instead of stopping.
  if (command_line_.Has(L"tried_admin_user") || !platform_.is_vista_or_later()) {
    LogInfo(L"orvel install for cur user");
    *mode = 1;
    return true;
  }
  LogInfo(L"Try launch from task schedule");
  const std::wstring parameters = raw_line_ + L" --tried_admin_user";
  // An HRESULT of 0 or more is success. The task then runs an elevated copy, and this process
  // returns false so that it stops.
  const HRESULT task = platform_.run_update_task(info_, BuildTaskRunArgument(L"run_install", program_, parameters));
  platform_.report("update_install_admin_task", std::to_string(static_cast<long long>(task)));
  if (task >= 0) {
    LogInfo(L"run as admin by TaskSchedule success");
    return false;
  }
  LogWarn(L"Task schedule failed, path=%s, cmd=%s, error=%d", program_.c_str(), parameters.c_str(),
          static_cast<int>(GetLastError()));
  // runas stays 0 in quiet mode, so the failure report shows 0 when no prompt was tried.
  INT_PTR runas = 0;
  if (!quiet) {
    LogInfo(L"Try launch by admin prompt");
    runas = platform_.run_as_admin(program_, parameters);
    platform_.report("update_install_admin_uac", std::to_string(static_cast<long long>(runas)));
    if (runas > 32) {
      LogInfo(L"run as admin success");
      return false;
    }
    LogError(L"Runas admin failed, path=%s, cmd=%s, error=%d", program_.c_str(), parameters.c_str(),
             static_cast<int>(GetLastError()));
  }
  LogError(L"Launch as admin failed, quit install");
  // For example, when the prompt is declined with result 5, this reports
  // update_install_admin_fail=5.
  platform_.report("update_install_admin_fail", std::to_string(static_cast<long long>(runas)));
  return false;
}
