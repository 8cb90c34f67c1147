/*
 * Tests the handle API for custom exceptions. A handle is created, filled through setters that
 * skip null arguments, given threads and stack sets, and released; release is expected to set the
 * caller's pointer to null. Each test reads the wrapped object through handle->object to check
 * what the setters stored. The tests also check that threads, stack sets and upload copies are
 * copies, so later changes or releases of the source leave them intact.
 */
#include "monitor_sdk/exceptions/custom_exception_api.h"

#include <gtest/gtest.h>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

TEST(CustomExceptionApiTest, SettersCopyAndIgnoreNullArguments) {
  CustomExceptionHandle* handle = CreateCustomException();
  SetCustomExceptionReason(handle, "disk full");
  SetCustomExceptionReason(handle, nullptr);
  SetCustomExceptionExtraInfo(handle, "x");
  SetCustomExceptionExtraInfo(handle, nullptr);
  AddCustomExceptionGroupValue(handle, 12);
  AddCustomExceptionGroupValue(handle, 7);
  SetCustomExceptionTimestamp(handle, 1700000000000);
  SetCustomExceptionTimestamp(handle, 0);
  SetCustomExceptionMetric(handle, "m", 1.5);
  SetCustomExceptionMetric(handle, "m", 2.5);
  SetCustomExceptionMetric(handle, nullptr, 9);
  SetCustomExceptionStacks(handle, nullptr);

  const CustomException& e = *handle->object;
  EXPECT_EQ("disk full", e.reason);
  EXPECT_EQ("x", e.extra_info);
  EXPECT_EQ((std::vector<std::string>{"12", "7"}), e.group_values);
  EXPECT_EQ(1700000000000, e.timestamp);
  EXPECT_EQ((std::map<std::string, double>{{"m", 2.5}}), e.metrics);
  ReleaseCustomException(handle);
  // Release is expected to reset the passed pointer, so the release that follows receives null.
  EXPECT_EQ(nullptr, handle);
  ReleaseCustomException(handle);  // null is allowed
}

// The thread is released right after it is added, yet the set still holds its values; this shows
// that adding copies the thread.
TEST(CustomExceptionApiTest, ThreadsAndStackSetsAreCopiedWhenAdded) {
  ExceptionThreadHandle* thread = CreateExceptionThread();
  SetThreadId(thread, 42);
  SetThreadName(thread, "main");
  SetThreadName(thread, nullptr);
  SetThreadExtraInfo(thread, "ui");
  AddThreadFrame(thread, 0x1000);
  AddThreadFrame(thread, 0x2000);

  ExceptionStackSetHandle* first = CreateExceptionStackSet();
  AddStackSetThread(first, thread);
  // A null thread adds nothing, so the set still holds one entry.
  AddStackSetThread(first, nullptr);
  ReleaseExceptionThread(thread);
  ASSERT_EQ(1u, first->object->threads.size());
  const ExceptionThread& copy = first->object->threads[0];
  EXPECT_EQ(42u, copy.thread_id);
  EXPECT_EQ("main", copy.thread_name);
  EXPECT_EQ("ui", copy.extra_info);
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x2000}), copy.frames);

  ExceptionStackSetHandle* second = CreateExceptionStackSet();
  ExceptionThreadHandle* other = CreateExceptionThread();
  SetThreadId(other, 7);
  AddStackSetThread(second, other);
  // Adding the same thread twice gives two entries, not one.
  AddStackSetThread(second, other);
  second->object->images.push_back(MakeEmptyModuleRecord());

  CustomExceptionHandle* handle = CreateCustomException();
  SetCustomExceptionStacks(handle, first);
  // The expectations below show that the second set replaces the first rather than adding to it:
  // two threads with id 7 and the second set's one image, not three threads.
  SetCustomExceptionStacks(handle, second);
  ReleaseExceptionStackSet(first);
  ReleaseExceptionStackSet(second);
  // Releasing a stack set nulls the pointer, just as releasing an exception does.
  EXPECT_EQ(nullptr, second);
  ASSERT_EQ(2u, handle->object->stacks.size());
  EXPECT_EQ(7u, handle->object->stacks[0].thread_id);
  EXPECT_EQ(1u, handle->object->images.size());
  ReleaseExceptionThread(other);
  ReleaseCustomException(handle);
}

// The test only checks that the module list is not empty, and that the log lines are written
// before and after the capture.
TEST(CustomExceptionApiTest, CaptureFillsImagesAndLogs) {
  TestLogCapture log;
  ExceptionStackSetHandle* set = CreateExceptionStackSet();
  CaptureModuleList(set);
  EXPECT_FALSE(set->object->images.empty());
  EXPECT_TRUE(log.Contains("[vlt_ce] Try to get module list"));
  EXPECT_TRUE(log.Contains("[vlt_ce] Got module list"));
  ReleaseExceptionStackSet(set);
}

// The copy takes the passed time (1234) only while the exception's own timestamp is 0, and it
// leaves the handle's timestamp at 0. A later reason change on the handle does not reach the copy,
// and a set timestamp (99) wins over the passed time.
TEST(CustomExceptionApiTest, UploadCopyIsIndependentAndStampedOnlyWhenUnset) {
  CustomExceptionHandle* handle = CreateCustomException();
  SetCustomExceptionReason(handle, "a");
  CustomException copy = CopyCustomExceptionForUpload(*handle, 1234);
  EXPECT_EQ(1234, copy.timestamp);
  EXPECT_EQ(0, handle->object->timestamp);
  SetCustomExceptionReason(handle, "b");
  EXPECT_EQ("a", copy.reason);

  SetCustomExceptionTimestamp(handle, 99);
  EXPECT_EQ(99, CopyCustomExceptionForUpload(*handle, 1234).timestamp);
  ReleaseCustomException(handle);
}

}  // namespace
}  // namespace veltrin
