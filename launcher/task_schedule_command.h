#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/app/product_info.h"
#include "framework/shell/update_task.h"

struct TaskScheduleRequest {
  bool is_admin = false;
  bool tried_admin_user = false;
  // The running launcher, which relaunches itself elevated when it must.
  std::wstring launcher_path;
  // The machine-wide install directory of the product record; empty when there is none.
  std::wstring install_dir;
  std::wstring raw_command_line;
  std::wstring description;
  // Tests only: Wine's Task Scheduler keeps no action to read back.
  std::function<HRESULT(const std::wstring& task_name, const std::wstring& exe_path,
                        const std::wstring& arguments, const std::wstring& description)>
      register_task = RegisterScheduledTask;
};

// Creates or replaces the machine-wide update task that runs the launcher of the
// machine-wide install directory elevated, wherever the running launcher lies: a copy
// elsewhere must not become the task's program. A launcher without the rights asks for
// them once (runas) and lets the elevated copy do it. 0 when registered (whatever the
// scheduler answered) or handed to the elevated copy; -6 when elevation is not possible;
// -1 when there is no machine-wide installation with a launcher.
int AddTaskSchedule(const ProductInfo& info, const TaskScheduleRequest& request);
