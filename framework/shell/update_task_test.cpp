/*
 * Tests the update-task decisions without running the real task. CFakeTaskScheduler plays the
 * scheduler from scripted HRESULTs and records each run, delete and stop. CTestChildProcess
 * children play the elevated launcher, whose event or exit code WaitTaskResult reads. Version
 * checks use fixture executables next to the test module, and names built by Unique keep the
 * events, mutexes and tasks of separate runs apart. One test registers, finds and deletes a task
 * on the real scheduler and reads the stored definition back from the Tasks folder.
 */
#include "framework/shell/update_task.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/shell/task_scheduler.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_child_process.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/base64.h"
#include "framework/text/text_conversion.h"

namespace {

// Fixture executables are looked up next to the test module, whatever the working directory.
std::wstring Fixture(const wchar_t* name) {
  return Utils::JoinPath(Utils::GetModuleDirectory(), name);
}

std::wstring Unique(const wchar_t* what) {
  // The process id plus the tick count give a fresh name each run, so named objects and tasks left
  // by earlier or parallel runs are never reused.
  return std::wstring(L"Orvel") + what + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount64());
}

// The stored task definition, as UTF-8 whatever the file's encoding.
std::string ReadTaskXml(const std::wstring& name) {
  HANDLE file = CreateFileW(Utils::GetSystem32Path(L"Tasks\\" + name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing file yields an empty string, so every find on it fails and the test reports the XML
  // as absent.
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  // A UTF-16LE byte order mark is skipped, and the rest is read as wide characters: for example,
  // 10 bytes after the mark give 5 characters. Any odd trailing byte is dropped by the division.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return Utils::WideToUtf8(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                                          (bytes.size() - 2) / 2));
  return bytes;
}

ProductInfo MakeProductInfo() {
  ProductInfo info;
  // A unique install_dir_name gives each test its own task and success event names.
  info.install_dir_name = Unique(L"Mivo");
  return info;
}

// What Wine's Task Scheduler cannot do (run, read actions), played by a script.
class CFakeTaskScheduler : public CTaskScheduler {
 public:
  // The scripted results each method returns. All default to success, so a test sets only the step
  // it wants to fail.
  HRESULT find_result = S_OK;
  HRESULT path_result = S_OK;
  std::wstring action_path;
  HRESULT run_result = S_OK;
  DWORD engine_pid = 0;
  HRESULT delete_result = S_OK;

  // The fake records what the code under test did: runs as "name argument", deleted task names,
  // and the number of StopLastRun calls.
  std::vector<std::wstring> runs;
  std::vector<std::wstring> deleted;
  int stops = 0;

  HRESULT FindTask(const std::wstring&) override { return find_result; }
  HRESULT GetTaskActionPath(const std::wstring&, std::wstring* path) override {
    // The path is written only on success, so on failure the caller's string keeps whatever it
    // held, which is empty in RunMachineUpdateTask.
    if (SUCCEEDED(path_result)) *path = action_path;
    return path_result;
  }
  HRESULT RunTask(const std::wstring& name, const std::wstring& argument,
                  DWORD* pid) override {
    runs.push_back(name + L" " + argument);
    *pid = engine_pid;
    return run_result;
  }
  void StopLastRun() override { ++stops; }
  HRESULT DeleteTask(const std::wstring& name) override {
    deleted.push_back(name);
    return delete_result;
  }
  HRESULT RegisterTask(const std::wstring&, const std::wstring&, const std::wstring&,
                       const std::wstring&) override {
    // Registration is exercised only on the real scheduler below.
    return E_NOTIMPL;
  }
};

TEST(UpdateTaskTest, NamesAndRunArgument) {
  ProductInfo info;
  info.install_dir_name = L"Mivo";
  EXPECT_EQ(L"MivoUpdateTaskMachineUA", GetUpdateTaskName(info));
  EXPECT_EQ(L"MivoRunTaskScheduleSuccessEvent", GetTaskSuccessEventName(info));
  const std::wstring params = L"\"C:\\a b\\setup.exe\" --install_mode=all_user --tried_admin_user";
  const std::wstring argument =
      BuildTaskRunArgument(L"run_install", L"C:\\a b\\setup.exe", params);
  EXPECT_EQ(L"--run-type=run_install --run-exe=\"C:\\a b\\setup.exe\" --run-params=\"" +
                Utils::Base64EncodeString(params) + L"\"",
            argument);
  // A round trip shows that the quoted path and spaces in params survive Base64 unchanged.
  EXPECT_EQ(params, Utils::Base64DecodeString(Utils::Base64EncodeString(params)));
}

TEST(UpdateTaskTest, LauncherVersionGate) {
  const struct {
    const wchar_t* file;
    bool supported;
  } cases[] = {
      {L"fixture_version_6_1_0.exe", true},
      {L"fixture_version_6_0_99.exe", false},
      {L"fixture_version_1_33_7.exe", false},
      {L"fixture_plain.exe", false},  // no version resource
      {L"no_such_launcher.exe", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.supported, IsTaskSupportedByLauncher(Fixture(c.file))) << c.file;
  EXPECT_FALSE(IsTaskSupportedByLauncher(L""));
}

TEST(UpdateTaskTest, RunIsRefusedWithoutATaskOrWithAnOldOrUnknownLauncher) {
  CTestScratchDir dir;
  // The log is written to a scratch file so the messages of the refusal path can be read back
  // below.
  OpenLogFile(dir.path(), L"task.log");
  SetLogEncodeDisabled(true);
  const ProductInfo info = MakeProductInfo();
  const struct {
    HRESULT find_result;
    HRESULT path_result;
    const wchar_t* launcher;
    HRESULT expected;
  } cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, L"fixture_version_6_1_0.exe",
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {S_OK, S_OK, L"fixture_version_1_33_7.exe", E_FAIL},  // the shipped launcher
      {S_OK, S_OK, L"fixture_version_6_0_99.exe", E_FAIL},
      {S_OK, E_NOTIMPL, L"fixture_version_6_1_0.exe", E_FAIL},  // action unreadable
  };
  for (const auto& c : cases) {
    CFakeTaskScheduler scheduler;
    scheduler.find_result = c.find_result;
    scheduler.path_result = c.path_result;
    scheduler.action_path = Fixture(c.launcher);
    EXPECT_EQ(c.expected, RunMachineUpdateTask(scheduler, info, L"--run-type=run_install"))
        << c.launcher;
    // Every refusal happens before RunTask, so no run is recorded.
    EXPECT_TRUE(scheduler.runs.empty()) << c.launcher;
  }
  std::string log;
  Utils::ReadFileToString(dir.Join(L"task.log"), &log);
  EXPECT_NE(std::string::npos, log.find("launcher version is:1.33.7")) << log;
  EXPECT_NE(std::string::npos, log.find("launcher version not support task"));
  // 80004005 is E_FAIL as the log's %x prints it.
  EXPECT_NE(std::string::npos, log.find("Task run failed: 80004005"));
}

TEST(UpdateTaskTest, RunFailuresAndAMissingEngineProcess) {
  const ProductInfo info = MakeProductInfo();
  CFakeTaskScheduler scheduler;
  scheduler.action_path = Fixture(L"fixture_version_6_1_0.exe");
  // A RunTask failure is passed back unchanged, and the recorded run shows the task name and
  // argument as given.
  scheduler.run_result = E_NOTIMPL;
  EXPECT_EQ(E_NOTIMPL, RunMachineUpdateTask(scheduler, info, L"arg"));
  ASSERT_EQ(1u, scheduler.runs.size());
  EXPECT_EQ(GetUpdateTaskName(info) + L" arg", scheduler.runs[0]);

  scheduler.run_result = S_OK;
  // The same fake is reused. A successful run with no engine pid must call StopLastRun exactly
  // once and fail.
  scheduler.engine_pid = 0;
  EXPECT_EQ(E_FAIL, RunMachineUpdateTask(scheduler, info, L"arg"));
  EXPECT_EQ(1, scheduler.stops);
}

// The engine process is a real child playing the elevated launcher.
TEST(UpdateTaskTest, RunSucceedsWhenTheLauncherSignalsOrExitsWithOne) {
  const ProductInfo info = MakeProductInfo();
  const std::wstring event = GetTaskSuccessEventName(info);
  const struct {
    std::wstring launcher_steps;
    HRESULT expected;
  } cases[] = {
      {L"set " + event + L" wait x", S_OK},
      {L"exit 1", S_OK},
      {L"exit 0", E_FAIL},
      {L"exit 2", E_FAIL},
  };
  for (const auto& c : cases) {
    CTestChildProcess launcher;
    ASSERT_TRUE(launcher.Start(c.launcher_steps));
    CFakeTaskScheduler scheduler;
    scheduler.action_path = Fixture(L"fixture_version_6_1_0.exe");
    scheduler.engine_pid = launcher.pid();
    EXPECT_EQ(c.expected, RunMachineUpdateTask(scheduler, info, L"arg")) << c.launcher_steps;
  }
}

TEST(UpdateTaskTest, WaitWithoutAnEventFallsBackToTheExitCode) {
  // A mutex of the same name keeps the event from being created.
  const std::wstring name = Unique(L"Taken");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(nullptr, mutex);
  // Because CreateEventW cannot take the mutex's name, only the process is waited on, and the
  // result is the child's exit code.
  for (const auto& c : {std::make_pair(L"exit 1", true), std::make_pair(L"exit 0", false)}) {
    CTestChildProcess child;
    ASSERT_TRUE(child.Start(L"sleep 200 " + std::wstring(c.first)));
    EXPECT_EQ(c.second, WaitTaskResult(name, child.pid())) << c.first;
  }
  // With no event and no process, WaitTaskResult returns false at once.
  EXPECT_FALSE(WaitTaskResult(name, 0)) << "neither event nor process";
  CloseHandle(mutex);
}

TEST(UpdateTaskTest, WaitWithoutAProcessGivesTheEventThreeSeconds) {
  const std::wstring name = Unique(L"Event");
  std::thread setter([&] {
    // Set once the wait has made the event: set before, it would go with its last handle.
    CScopedKernelHandle event;
    for (int i = 0; i < 10000 && !event.valid(); ++i) {
      event.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
      if (!event.valid()) Sleep(1);
    }
    if (event.valid()) SetEvent(event.get());
  });
  // The event-only path returns true once the setter thread sets the event made by the wait.
  EXPECT_TRUE(WaitTaskResult(name, 0));
  setter.join();
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(WaitTaskResult(Unique(L"Never"), 0));
  // An event that is never set times out after about three seconds. The 2900 ms floor leaves room
  // for the coarse resolution of the tick count.
  EXPECT_GE(GetTickCount64() - start, 2900u);
}

TEST(UpdateTaskTest, DeleteOnlyTheTaskThatRunsTheExpectedLauncher) {
  const std::wstring launcher = L"C:\\Program Files\\Mivo\\Mivo.exe";
  const struct {
    HRESULT find_result;
    HRESULT path_result;
    const wchar_t* action_path;
    bool deleted;
  } cases[] = {
      {S_OK, S_OK, L"c:\\PROGRAM FILES\\mivo\\MIVO.EXE", true},
      {S_OK, S_OK, L"D:\\Other\\Mivo\\Mivo.exe", false},  // another installation
      {S_OK, E_NOTIMPL, L"", false},                      // unreadable: kept
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, L"", false},
  };
  for (const auto& c : cases) {
    CFakeTaskScheduler scheduler;
    scheduler.find_result = c.find_result;
    scheduler.path_result = c.path_result;
    scheduler.action_path = c.action_path;
    HRESULT hr = DeleteScheduledTask(scheduler, L"MivoUpdateTaskMachineUA", launcher);
    EXPECT_EQ(c.deleted, !scheduler.deleted.empty()) << c.action_path;
    // Only a real deletion returns S_OK. Every kept task returns S_FALSE or an error.
    EXPECT_EQ(c.deleted, hr == S_OK) << c.action_path;
  }
}

// Register, look up and delete on Wine's own Task Scheduler.
TEST(UpdateTaskTest, RegisterFindAndDeleteForReal) {
  const std::wstring name = Unique(L"Task") + L"UpdateTaskMachineUA";
  const std::wstring launcher = Fixture(L"fixture_version_6_1_0.exe");
  // $(Arg0) in the arguments is the slot that RunTask's argument fills.
  ASSERT_EQ(S_OK, RegisterScheduledTask(name, launcher, L"--command=run_update $(Arg0)",
                                        L"Keeps Mivo up to date"));
  // Registering again replaces the task.
  ASSERT_EQ(S_OK, RegisterScheduledTask(name, launcher, L"--command=run_update $(Arg0)",
                                        L"Keeps Mivo up to date"));

  const std::string xml = ReadTaskXml(name);
  EXPECT_NE(std::string::npos, xml.find("<Description>Keeps Mivo up to date</Description>"))
      << xml;
  // An empty trigger list means the task runs only when asked.
  EXPECT_NE(std::string::npos, xml.find("<Triggers/>"));
  // Wine stores neither the principal nor the actions; the rest is checked.
  EXPECT_NE(std::string::npos, xml.find("<StartWhenAvailable>true</StartWhenAvailable>"));
  EXPECT_NE(std::string::npos,
            xml.find("<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"));

  CWindowsTaskScheduler scheduler;
  ASSERT_EQ(S_OK, scheduler.Open());
  EXPECT_EQ(S_OK, scheduler.FindTask(name));
  // Wine cannot read the action back, so the task is kept as possibly not ours.
  std::wstring path;
  if (FAILED(scheduler.GetTaskActionPath(name, &path))) {
    // The read failure alone keeps the task, even though it was registered with this launcher.
    EXPECT_NE(S_OK, DeleteScheduledTask(name, launcher));
    EXPECT_EQ(S_OK, scheduler.FindTask(name));
  }
  EXPECT_EQ(S_OK, scheduler.DeleteTask(name));
  EXPECT_TRUE(FAILED(scheduler.FindTask(name)));
  // After the delete, a fresh product's task does not exist, so the run fails at FindTask.
  EXPECT_TRUE(FAILED(RunMachineUpdateTask(scheduler, MakeProductInfo(), L"arg")));
}

}  // namespace
