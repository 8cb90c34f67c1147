/*
 * Wraps the Task Scheduler COM service. Open initialises COM and its security, creates and
 * connects the service, and takes the root task folder; every later call works on that root. The
 * other methods return E_UNEXPECTED while no root folder is held, so Open must succeed first.
 * RunTask keeps the running instance so StopLastRun can end it, and the destructor releases all
 * interfaces before undoing the COM initialisation.
 */
#include "framework/shell/task_scheduler.h"

#include <oleauto.h>

#include "framework/log/log.h"

namespace {

using Microsoft::WRL::ComPtr;

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
const CLSID kClsidTaskScheduler = {
    0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};

// Owns a BSTR copied with its explicit length, so an empty string gives an empty BSTR and embedded
// nulls are kept; the string is freed on destruction.
class CBstr {
 public:
  explicit CBstr(const std::wstring& text) : value_(SysAllocStringLen(text.data(),
                                                                        static_cast<UINT>(text.size()))) {}
  ~CBstr() { SysFreeString(value_); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// A VARIANT that owns its string.
class CVariant {
 public:
  // A default-built value is VT_EMPTY, used below for arguments that are left out.
  CVariant() { VariantInit(&value_); }
  explicit CVariant(const std::wstring& text) {
    VariantInit(&value_);
    value_.vt = VT_BSTR;
    value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  ~CVariant() { VariantClear(&value_); }
  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// Logs a failed step with its text ("...: %x") and tells the caller to give up.
bool LogFailure(HRESULT hr, const wchar_t* format) {
  // Returns true only on failure, so callers write if (LogFailure(...)) return hr.
  if (SUCCEEDED(hr)) return false;
  LogError(format, hr);
  return true;
}

}  // namespace

CWindowsTaskScheduler::~CWindowsTaskScheduler() {
  // Interfaces go before COM does.
  last_run_.Reset();
  root_.Reset();
  service_.Reset();
  // Balances only a successful CoInitialize in Open; S_FALSE for an already initialised thread
  // counts as success and needs this call too.
  if (com_initialized_) CoUninitialize();
}

HRESULT CWindowsTaskScheduler::Open() {
  HRESULT hr = CoInitialize(nullptr);
  if (LogFailure(hr, L"CoInitializeEx failed: %x")) return hr;
  com_initialized_ = true;
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0, nullptr);
  // Already done by this process (an earlier operation or the program): fine.
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    LogError(L"CoInitializeSecurity failed: %x", hr);
    return hr;
  }
  hr = CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                        IID_PPV_ARGS(&service_));
  if (LogFailure(hr, L"Failed to create an instance of ITaskService: %x")) return hr;
  CVariant server, user, domain, password;
  // Empty variants connect to the local machine as the current user.
  hr = service_->Connect(server.get(), user.get(), domain.get(), password.get());
  if (LogFailure(hr, L"ITaskService::Connect failed: %x")) return hr;
  CBstr root_path(L"\\");
  // "\" names the root folder, where every task here is looked up, deleted and registered.
  hr = service_->GetFolder(root_path.get(), &root_);
  if (LogFailure(hr, L"Cannot get Root Folder pointer: %x")) return hr;
  return S_OK;
}

HRESULT CWindowsTaskScheduler::_GetTask(const std::wstring& name,
                                        ComPtr<IRegisteredTask>* task) {
  if (!root_) return E_UNEXPECTED;
  CBstr bname(name);
  // ReleaseAndGetAddressOf drops whatever the pointer held before it takes the new task.
  return root_->GetTask(bname.get(), task->ReleaseAndGetAddressOf());
}

HRESULT CWindowsTaskScheduler::FindTask(const std::wstring& name) {
  ComPtr<IRegisteredTask> task;
  // Only the HRESULT tells whether the task exists; the task itself is released.
  return _GetTask(name, &task);
}

HRESULT CWindowsTaskScheduler::GetTaskActionPath(const std::wstring& name, std::wstring* path) {
  ComPtr<IRegisteredTask> task;
  ComPtr<ITaskDefinition> definition;
  ComPtr<IActionCollection> actions;
  ComPtr<IAction> action;
  ComPtr<IExecAction> exec;
  HRESULT hr = _GetTask(name, &task);
  if (SUCCEEDED(hr)) hr = task->get_Definition(&definition);
  if (SUCCEEDED(hr)) hr = definition->get_Actions(&actions);
  // Action collections are 1-based, so 1 is the first action; if it is not an exec action, the As
  // below fails.
  if (SUCCEEDED(hr)) hr = actions->get_Item(1, &action);
  if (SUCCEEDED(hr)) hr = action.As(&exec);
  BSTR value = nullptr;
  if (SUCCEEDED(hr)) hr = exec->get_Path(&value);
  if (FAILED(hr)) return hr;
  // A null path gives an empty string; SysStringLen keeps the exact length.
  path->assign(value ? value : L"", value ? SysStringLen(value) : 0);
  SysFreeString(value);
  return S_OK;
}

HRESULT CWindowsTaskScheduler::RunTask(const std::wstring& name, const std::wstring& argument,
                                       DWORD* engine_pid) {
  *engine_pid = 0;
  ComPtr<IRegisteredTask> task;
  HRESULT hr = _GetTask(name, &task);
  if (FAILED(hr)) return hr;
  CVariant parameter(argument);
  // The new run replaces the previous one in last_run_, which is released without being stopped.
  hr = task->Run(parameter.get(), last_run_.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // The pid read's result is ignored; the run's HRESULT is what is returned.
  if (last_run_) last_run_->get_EnginePID(engine_pid);
  return hr;
}

void CWindowsTaskScheduler::StopLastRun() {
  // Does nothing before any run; the stop's result is ignored.
  if (last_run_) last_run_->Stop();
}

HRESULT CWindowsTaskScheduler::DeleteTask(const std::wstring& name) {
  if (!root_) return E_UNEXPECTED;
  CBstr bname(name);
  return root_->DeleteTask(bname.get(), 0);
}

HRESULT CWindowsTaskScheduler::RegisterTask(const std::wstring& name, const std::wstring& exe,
                                            const std::wstring& args,
                                            const std::wstring& description) {
  if (!root_ || !service_) return E_UNEXPECTED;
  CBstr bname(name);
  // Any task with the same name is deleted first; the result is ignored, so a missing task is not
  // an error.
  root_->DeleteTask(bname.get(), 0);

  ComPtr<ITaskDefinition> definition;
  HRESULT hr = service_->NewTask(0, &definition);
  if (LogFailure(hr, L"Failed to create a task definition: %x")) return hr;
  ComPtr<IRegistrationInfo> registration;
  hr = definition->get_RegistrationInfo(&registration);
  if (LogFailure(hr, L"Cannot get identification pointer: %x")) return hr;
  CBstr bdescription(description);
  hr = registration->put_Description(bdescription.get());
  if (LogFailure(hr, L"Cannot put identification info: %x")) return hr;
  ComPtr<IPrincipal> principal;
  hr = definition->get_Principal(&principal);
  if (LogFailure(hr, L"Cannot get principal pointer: %x")) return hr;
  // Not checked: Wine has no run levels (E_NOTIMPL) and still registers the task.
  principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
  principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);

  ComPtr<ITaskSettings> settings;
  hr = definition->get_Settings(&settings);
  if (LogFailure(hr, L"Cannot get settings pointer: %x")) return hr;
  hr = settings->put_StartWhenAvailable(VARIANT_TRUE);
  // Both settings are tried in order and reported together.
  if (SUCCEEDED(hr)) hr = settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  if (LogFailure(hr, L"Cannot put setting info: %x")) return hr;
  ComPtr<IActionCollection> actions;
  hr = definition->get_Actions(&actions);
  if (LogFailure(hr, L"Cannot get Task collection pointer: %x")) return hr;
  ComPtr<IAction> action;
  hr = actions->Create(TASK_ACTION_EXEC, &action);
  if (LogFailure(hr, L"Cannot create the action: %x")) return hr;
  ComPtr<IExecAction> exec;
  hr = action.As(&exec);
  if (LogFailure(hr, L"QueryInterface call failed for IExecAction: %x")) return hr;
  CBstr bexe(exe);
  CBstr bargs(args);
  hr = exec->put_Path(bexe.get());
  if (SUCCEEDED(hr)) hr = exec->put_Arguments(bargs.get());
  if (LogFailure(hr, L"Cannot set path of executable: %x")) return hr;
  wchar_t user_name[MAX_PATH] = {};
  DWORD user_chars = MAX_PATH;
  // The result is not checked; the zeroed buffer gives an empty name on failure.
  GetUserNameW(user_name, &user_chars);
  // The task is registered for this user with no password and an empty security descriptor, using
  // the interactive token.
  CVariant user(user_name), no_password, no_security(L"");
  ComPtr<IRegisteredTask> registered;
  // TASK_CREATE_OR_UPDATE also replaces a definition that the delete above left in place.
  hr = root_->RegisterTaskDefinition(bname.get(), definition.Get(), TASK_CREATE_OR_UPDATE,
                                     user.get(), no_password.get(),
                                     TASK_LOGON_INTERACTIVE_TOKEN, no_security.get(),
                                     &registered);
  if (LogFailure(hr, L"Error saving the Task : %x")) return hr;
  LogInfo(L"Success! Task successfully registered. ");
  return S_OK;
}
