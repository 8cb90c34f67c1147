/*
 * Registers the machine-wide update task, or asks for admin rights to do so. The task's program is
 * always the launcher file inside request.install_dir, which must be a normal local path holding
 * that file. An admin registers it through request.register_task with the run_update command and
 * $(Arg0), reports the HRESULT, and returns 0 whatever the scheduler said. A non-admin relaunches
 * request.launcher_path through runas once, appending --tried_admin_user, the flag that makes this
 * function return -6 instead of relaunching.
 */
#include "launcher/task_schedule_command.h"

#include <windows.h>
#include <shellapi.h>

#include "framework/files/data_dir_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"

int AddTaskSchedule(const ProductInfo& info, const TaskScheduleRequest& request) {
  const std::wstring task_launcher = Utils::JoinPath(request.install_dir, info.exe_file_name);
  if (!Utils::IsNormalLocalPath(request.install_dir) ||
      GetFileAttributesW(task_launcher.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LogError(L"AddTaskSchedule no launcher of a machine-wide installation, install dir '%s'",
             request.install_dir.c_str());
    return -1;
  }
  if (request.is_admin) {
    const HRESULT hr = request.register_task(GetUpdateTaskName(info), task_launcher,
                                             L"--command=run_update $(Arg0)", request.description);
    ProjUtils::AppendUpdateReport(info.data_dir, "update_launcher_add_task", "", "version",
                                  info.product_version_utf8, "ret",
                                  std::to_string(static_cast<long>(hr)));
    return 0;
  }
  LogInfo(L"AddTaskSchedule cur is not admin");
  if (request.tried_admin_user || !Utils::IsVistaOrLater()) return -6;
  const std::wstring params =
      Utils::FormatLongString(L"%s --tried_admin_user", request.raw_command_line.c_str());
  const std::wstring current_dir = Utils::GetCurrentDir(L"");
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"runas", request.launcher_path.c_str(), params.c_str(),
                    current_dir.c_str(), SW_SHOW));
  // ShellExecuteW reports success with a value above 32.
  if (result <= 32) {
    LogError(L"Runas admin failed, path=%s, cmd=%s, error=%d", request.launcher_path.c_str(),
             params.c_str(), GetLastError());
    return -6;
  }
  LogInfo(L"run as admin success");
  return 0;
}
