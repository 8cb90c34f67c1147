#pragma once

#include <windows.h>
#include <taskschd.h>
#include <wrl/client.h>

#include <string>

// The Task Scheduler calls that the update task needs, on the root folder "\". Wine
// cannot run a task nor read a task's actions, so the decisions around these calls are
// tested against a fake.
class CTaskScheduler {
 public:
  virtual ~CTaskScheduler() = default;

  // S_OK when the task exists.
  virtual HRESULT FindTask(const std::wstring& name) = 0;
  // The executable of the task's first action.
  virtual HRESULT GetTaskActionPath(const std::wstring& name, std::wstring* path) = 0;
  // Runs the task with argument in place of $(Arg0); engine_pid is the process the run
  // started (the launcher), 0 when none.
  virtual HRESULT RunTask(const std::wstring& name, const std::wstring& argument,
                          DWORD* engine_pid) = 0;
  // Stops what the last RunTask started.
  virtual void StopLastRun() = 0;
  virtual HRESULT DeleteTask(const std::wstring& name) = 0;
  // Replaces any task of that name with one that runs exe with args at the highest run
  // level for the interactive user, on demand only.
  virtual HRESULT RegisterTask(const std::wstring& name, const std::wstring& exe,
                               const std::wstring& args, const std::wstring& description) = 0;
};

// The system's Task Scheduler for one operation: Open initialises COM (undone by the
// destructor), connects to the local service and takes the root folder.
class CWindowsTaskScheduler : public CTaskScheduler {
 public:
  CWindowsTaskScheduler() = default;
  ~CWindowsTaskScheduler() override;
  CWindowsTaskScheduler(const CWindowsTaskScheduler&) = delete;
  CWindowsTaskScheduler& operator=(const CWindowsTaskScheduler&) = delete;

  HRESULT Open();

  HRESULT FindTask(const std::wstring& name) override;
  HRESULT GetTaskActionPath(const std::wstring& name, std::wstring* path) override;
  HRESULT RunTask(const std::wstring& name, const std::wstring& argument,
                  DWORD* engine_pid) override;
  void StopLastRun() override;
  HRESULT DeleteTask(const std::wstring& name) override;
  HRESULT RegisterTask(const std::wstring& name, const std::wstring& exe, const std::wstring& args,
                       const std::wstring& description) override;

 private:
  HRESULT _GetTask(const std::wstring& name, Microsoft::WRL::ComPtr<IRegisteredTask>* task);

  bool com_initialized_ = false;
  Microsoft::WRL::ComPtr<ITaskService> service_;
  Microsoft::WRL::ComPtr<ITaskFolder> root_;
  Microsoft::WRL::ComPtr<IRunningTask> last_run_;
};
