#pragma once

#include <cstdint>
#include <memory>

#include "monitor_sdk/exceptions/custom_exception.h"

namespace veltrin {

// Opaque boxes the application holds; each owns one object. Setters copy their arguments
// and ignore a null optional argument; the box itself must not be null.
struct CustomExceptionHandle {
  std::unique_ptr<CustomException> object;
};
struct ExceptionThreadHandle {
  std::unique_ptr<ExceptionThread> object;
};
struct ExceptionStackSetHandle {
  std::unique_ptr<ExceptionStackSet> object;
};

CustomExceptionHandle* CreateCustomException();
// Deletes box and object and clears the caller's pointer; null is allowed.
void ReleaseCustomException(CustomExceptionHandle*& handle);
void SetCustomExceptionReason(CustomExceptionHandle* handle, const char* reason);
void AddCustomExceptionGroupValue(CustomExceptionHandle* handle, uint64_t value);
void SetCustomExceptionExtraInfo(CustomExceptionHandle* handle, const char* extra_info);
// 0 keeps the earlier value.
void SetCustomExceptionTimestamp(CustomExceptionHandle* handle, uint64_t timestamp_ms);
void SetCustomExceptionMetric(CustomExceptionHandle* handle, const char* key, double value);
// Replaces the stacks and images with copies of the set's.
void SetCustomExceptionStacks(CustomExceptionHandle* handle, const ExceptionStackSetHandle* set);

ExceptionThreadHandle* CreateExceptionThread();
void ReleaseExceptionThread(ExceptionThreadHandle*& handle);
void SetThreadId(ExceptionThreadHandle* handle, uint64_t thread_id);
void SetThreadName(ExceptionThreadHandle* handle, const char* name);
void SetThreadExtraInfo(ExceptionThreadHandle* handle, const char* extra_info);
void AddThreadFrame(ExceptionThreadHandle* handle, uint64_t address);

ExceptionStackSetHandle* CreateExceptionStackSet();
void ReleaseExceptionStackSet(ExceptionStackSetHandle*& handle);
void AddStackSetThread(ExceptionStackSetHandle* set, const ExceptionThreadHandle* thread);
// Replaces the set's images with the process's module list; a failed capture keeps them.
void CaptureModuleList(ExceptionStackSetHandle* set);

// What an upload hands to the SDK: an independent copy, stamped with now_ms when the
// application left the time stamp at 0.
CustomException CopyCustomExceptionForUpload(const CustomExceptionHandle& handle, int64_t now_ms);

}  // namespace veltrin
