#include "monitor_sdk/base/process_alive.h"

#include <gtest/gtest.h>

#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {
namespace {

TEST(ProcessAliveTest, RunningUntilItEnds) {
  EXPECT_TRUE(IsProcessAlive(::GetCurrentProcessId()));
  EXPECT_FALSE(IsProcessAlive(0));

  // This program again, held suspended so that it does nothing of its own.
  wchar_t exe[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(::CreateProcessW(exe, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &info));
  ScopedKernelHandle process(info.hProcess);
  ScopedKernelHandle thread(info.hThread);
  EXPECT_TRUE(IsProcessAlive(info.dwProcessId));
  ASSERT_TRUE(::TerminateProcess(process.get(), 0));
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 10000));
  // Our handle keeps the ended process's id from being reused meanwhile.
  EXPECT_FALSE(IsProcessAlive(info.dwProcessId));
}

}  // namespace
}  // namespace veltrin_base
