#pragma once

#include <string>

#include "framework/system/scoped_handle.h"

// The installer's single-instance mutex.
enum class InstanceMutexState { kFirst, kAlreadyRunning };

// Creates the named mutex, initially owned. kFirst leaves it in *mutex, to be held for
// the life of the process; kAlreadyRunning leaves *mutex empty.
InstanceMutexState TakeInstanceMutex(const std::wstring& name, CScopedKernelHandle* mutex);
