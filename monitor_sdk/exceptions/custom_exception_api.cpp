/*
 * Implements the handle API. Each Create returns a new box owning a fresh object, setters write
 * into it, and Release deletes it and nulls the caller's pointer. Threads are copied into a stack
 * set, a stack set into an exception, and an exception for upload, so each handle can be released
 * once it has been copied.
 */
#include "monitor_sdk/exceptions/custom_exception_api.h"

#include <string>

#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin {

namespace {

constexpr char kTag[] = "vlt_ce";

// A null text leaves the field as it was.
void CopyText(const char* text, std::string* field) {
  if (text) *field = text;
}

template <typename Handle>
void ReleaseHandle(Handle*& handle) {
  // Deleting null does nothing, so a second release through the same pointer has no effect.
  delete handle;
  handle = nullptr;
}

}  // namespace

CustomExceptionHandle* CreateCustomException() {
  return new CustomExceptionHandle{std::make_unique<CustomException>()};
}

void ReleaseCustomException(CustomExceptionHandle*& handle) { ReleaseHandle(handle); }

void SetCustomExceptionReason(CustomExceptionHandle* handle, const char* reason) {
  CopyText(reason, &handle->object->reason);
}

void AddCustomExceptionGroupValue(CustomExceptionHandle* handle, uint64_t value) {
  // Stored as decimal text, e.g. 42 becomes "42".
  handle->object->group_values.push_back(std::to_string(value));
}

void SetCustomExceptionExtraInfo(CustomExceptionHandle* handle, const char* extra_info) {
  CopyText(extra_info, &handle->object->extra_info);
}

void SetCustomExceptionTimestamp(CustomExceptionHandle* handle, uint64_t timestamp_ms) {
  if (timestamp_ms != 0) handle->object->timestamp = static_cast<int64_t>(timestamp_ms);
}

void SetCustomExceptionMetric(CustomExceptionHandle* handle, const char* key, double value) {
  // A null key is ignored; a repeated key keeps the last value.
  if (key) handle->object->metrics[key] = value;
}

void SetCustomExceptionStacks(CustomExceptionHandle* handle, const ExceptionStackSetHandle* set) {
  if (!set) return;
  // Copies, so later changes to the set, or its release, leave the exception unchanged.
  handle->object->stacks = set->object->threads;
  handle->object->images = set->object->images;
}

ExceptionThreadHandle* CreateExceptionThread() {
  return new ExceptionThreadHandle{std::make_unique<ExceptionThread>()};
}

void ReleaseExceptionThread(ExceptionThreadHandle*& handle) { ReleaseHandle(handle); }

void SetThreadId(ExceptionThreadHandle* handle, uint64_t thread_id) {
  handle->object->thread_id = thread_id;
}

void SetThreadName(ExceptionThreadHandle* handle, const char* name) {
  CopyText(name, &handle->object->thread_name);
}

void SetThreadExtraInfo(ExceptionThreadHandle* handle, const char* extra_info) {
  CopyText(extra_info, &handle->object->extra_info);
}

void AddThreadFrame(ExceptionThreadHandle* handle, uint64_t address) {
  handle->object->frames.push_back(address);
}

ExceptionStackSetHandle* CreateExceptionStackSet() {
  return new ExceptionStackSetHandle{std::make_unique<ExceptionStackSet>()};
}

void ReleaseExceptionStackSet(ExceptionStackSetHandle*& handle) { ReleaseHandle(handle); }

void AddStackSetThread(ExceptionStackSetHandle* set, const ExceptionThreadHandle* thread) {
  // Copies the thread's value; the thread handle can be changed or released afterwards without
  // affecting the set.
  if (thread) set->object->threads.push_back(*thread->object);
}

void CaptureModuleList(ExceptionStackSetHandle* set) {
  veltrin_base::VeltrinLog(veltrin_base::kVltDebug, kTag, "Try to get module list");
  // Collected into a local first, so a failed capture leaves the set's earlier images.
  ModuleList images;
  if (CollectModuleList(&images)) {
    veltrin_base::VeltrinLog(veltrin_base::kVltDebug, kTag, "Got module list");
    set->object->images = std::move(images);
  } else {
    veltrin_base::VeltrinLog(veltrin_base::kVltWarning, kTag, "Failed to get module list");
  }
}

CustomException CopyCustomExceptionForUpload(const CustomExceptionHandle& handle,
                                             int64_t now_ms) {
  CustomException copy = *handle.object;
  // Only the copy is stamped, so the application's object keeps 0 and each upload gets its own
  // time.
  if (copy.timestamp == 0) copy.timestamp = now_ms;
  return copy;
}

}  // namespace veltrin
