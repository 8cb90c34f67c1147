#pragma once

#include <string>

#include "framework/product_info.h"

struct TaskScheduleRequest {
  bool is_admin = false;
  bool tried_admin_user = false;
  std::wstring launcher_path;
  std::wstring raw_command_line;
  std::wstring description;
};

// Creates or replaces the machine-wide update task that runs the launcher elevated; a
// launcher without the rights asks for them once (runas) and lets the elevated copy do
// it. 0 when registered (whatever the scheduler answered) or handed to the elevated
// copy; -6 when elevation is not possible.
int AddTaskSchedule(const ProductInfo& info, const TaskScheduleRequest& request);
