#include "installer/windows/instance_mutex.h"

#include <windows.h>

#include "framework/log/log.h"

InstanceMutexState TakeInstanceMutex(const std::wstring& name, CScopedKernelHandle* mutex) {
  mutex->reset(CreateMutexW(nullptr, TRUE, name.c_str()));
  const DWORD error = GetLastError();
  if (!mutex->valid()) LogError(L"CheckIsInstallerRunning CreateMutexW failed, error=%d", error);
  // An installer that runs elevated keeps a plain user's one out of its mutex: the mutex
  // exists, so another installer runs.
  if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return InstanceMutexState::kFirst;
  mutex->reset();
  return InstanceMutexState::kAlreadyRunning;
}
