// The update task must run the launcher of the machine-wide installation: a copy of the
// launcher elsewhere (a downloads folder) that registers the task would become what the
// task runs elevated. Wine keeps no task action to read back, so the registration is
// recorded here.
#include "launcher/task_schedule_command.h"

#include <gtest/gtest.h>

#include "framework/files/path_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// What the fake register_task saw: how often it ran and the arguments of its last call.
struct Registration {
  int calls = 0;
  std::wstring task_name;
  std::wstring exe_path;
  std::wstring arguments;
};

TEST(AddTaskSchedule, RegistersTheMachineWideLauncherWhicheverRuns) {
  CTestScratchDir scratch;
  const std::wstring install_dir = scratch.Join(L"Program Files\\Mivo");
  // A folder with no launcher in it, for the case of a recorded directory without one.
  const std::wstring empty_dir = scratch.Join(L"Empty");
  ASSERT_TRUE(CreateDirectoryW(scratch.Join(L"Program Files").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install_dir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(empty_dir.c_str(), nullptr));
  const std::wstring installed = Utils::JoinPath(install_dir, L"Mivo.exe");
  // The test binary stands as the installed launcher, so the existence check finds a file.
  ASSERT_TRUE(CopyFileW(Utils::GetModulePath().c_str(), installed.c_str(), FALSE));
  ProductInfo info;
  info.exe_file_name = L"Mivo.exe";
  // The expected task name below begins with this value.
  info.install_dir_name = L"MivoTaskTest";

  // Each case sets only the recorded directory and the admin flag; the launcher path and
  // tried_admin_user stay the same in every case.
  const struct {
    const char* name;
    std::wstring install_dir;
    bool is_admin;
    int expected;
    bool registered;
  } cases[] = {
      {"copy elsewhere, admin", install_dir, true, 0, true},
      {"record with a trailing backslash", install_dir + L"\\", true, 0, true},
      {"no machine-wide installation", L"", true, -1, false},
      {"recorded folder without a launcher", empty_dir, true, -1, false},
      {"record that is no drive path", L"Program Files\\Mivo", true, -1, false},
      {"not admin, elevation already tried", install_dir, false, -6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registration registration;
    TaskScheduleRequest request;
    request.is_admin = c.is_admin;
    // Set for every case, so the non-admin case returns -6 before any runas prompt could appear.
    request.tried_admin_user = true;
    // A path that is never created: what gets registered comes from install_dir, not from the
    // running launcher.
    request.launcher_path = scratch.Join(L"Downloads\\Mivo.exe");
    request.install_dir = c.install_dir;
    request.register_task = [&](const std::wstring& task_name, const std::wstring& exe_path,
                                const std::wstring& arguments, const std::wstring&) {
      ++registration.calls;
      registration.task_name = task_name;
      registration.exe_path = exe_path;
      registration.arguments = arguments;
      return S_OK;
    };
    EXPECT_EQ(c.expected, AddTaskSchedule(info, request));
    // Unregistered cases must leave the fake uncalled.
    ASSERT_EQ(c.registered ? 1 : 0, registration.calls);
    if (!c.registered) continue;
    EXPECT_EQ(L"MivoTaskTestUpdateTaskMachineUA", registration.task_name);
    // The trailing-backslash record must yield the same launcher path as the plain one; compared
    // as UTF-8 so a mismatch prints readably.
    EXPECT_EQ(Utils::WideToUtf8(installed), Utils::WideToUtf8(registration.exe_path));
    EXPECT_EQ(L"--command=run_update $(Arg0)", registration.arguments);
  }
}

}  // namespace
