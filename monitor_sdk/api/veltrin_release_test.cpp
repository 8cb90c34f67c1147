// ReleaseVeltrinWrapper as a whole program meets it: whatever the SDK started is joined
// before the release returns, and a monitoring host that never answers cannot hold it. A
// program of its own: it counts its own threads.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <process.h>

#include <atomic>
#include <chrono>
#include <string>

#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// The threads this program started, through the C runtime (std::thread) or itself; the
// system's own pool threads, which come and go as they please, are left out.
int ProgramThreads() {
  using QueryThread = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  const ULONG kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
  static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  HMODULE runtime = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&_beginthreadex), &runtime);
  const HMODULE program = ::GetModuleHandleW(nullptr);
  veltrin_base::ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!query || !snapshot.is_valid()) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
       more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
    veltrin_base::ScopedKernelHandle thread(
        ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    void* start = nullptr;
    if (!thread.is_valid() ||
        query(thread.get(), kStartAddress, &start, sizeof(start), nullptr) != 0 || !start) {
      continue;
    }
    HMODULE module = nullptr;
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCWSTR>(start), &module) &&
        (module == program || module == runtime)) {
      ++count;
    }
  }
  return count;
}

std::atomic<bool> g_released{false};
std::atomic<int> g_completions{0};
std::atomic<int> g_late_completions{0};

struct CountingCallback : VeltrinWrapperBase::UploadFileCallback {
  void OnComplete(bool) override {
    ++g_completions;
    if (g_released) ++g_late_completions;
  }
};

class VeltrinReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(temp_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
    g_released = false;
    g_completions = 0;
    g_late_completions = 0;
  }

  VeltrinWrapper* InitHandle() {
    return InitTestHandle(*server_, temp_.path().Append(L"work"), /*interrupt_upload_on_exit=*/false);
  }

  TestTempDir temp_;
  std::unique_ptr<CTestServer> server_;
};

// Record and file uploads are under way or queued when the handle goes: the release waits
// for the record upload it was asked for, joins the rest, and the process is left with the
// threads it had before the SDK started.
TEST_F(VeltrinReleaseTest, AfterTheReleaseNoThreadOfTheSdkRunsAndNoCallbackComes) {
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"logcollect","delay_ms":1000}]})"));
  const FilePath file = temp_.path().Append(L"user.txt");
  ASSERT_TRUE(WriteTestFile(file, "user file"));
  const int before = ProgramThreads();
  ASSERT_GT(before, 0);

  VeltrinWrapper* handle = InitHandle();
  EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(recorder, nullptr);
  recorder->SetCategory(R"({"install_stage":"done"})")->Commit();
  UploadRecordsImmediately(handle);
  CountingCallback callback;
  const int kFiles = 10;
  for (int i = 0; i < kFiles; ++i) UploadCustomFile(handle, file.AsUTF8().c_str(), &callback);
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor/collect/c/logcollect").empty(); }));
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor_pc/settings").empty(); }));
  EXPECT_GT(ProgramThreads(), before);
  ReleaseEventRecorder(handle, recorder);
  ReleaseVeltrinWrapper(handle);
  g_released = true;

  EXPECT_EQ(before, ProgramThreads());
  // The record asked for went out before the release returned.
  EXPECT_EQ(1u, ArrivedLogTypes(*server_, "7777").size());
  // Queued uploads were dropped unrun: fewer completions than uploads, none after.
  EXPECT_LT(g_completions.load(), kFiles);
  server_->Stop();
  EXPECT_EQ(0, g_late_completions.load());
  EXPECT_EQ(before, ProgramThreads());
}

// The settings pull starts with the global environment; a host that takes the request and
// never answers holds it on the wire. The release cancels it and does not wait out
// WinHTTP's time-outs; the pull, where a cancel cannot end it at once, ends with its own.
TEST_F(VeltrinReleaseTest, ASettingsHostThatNeverAnswersDoesNotHoldTheRelease) {
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"settings_v2","delay_ms":600000}]})"));
  const int before = ProgramThreads();
  VeltrinWrapper* handle = InitHandle();
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor_pc/settings").empty(); }));
  const auto start = std::chrono::steady_clock::now();
  ReleaseVeltrinWrapper(handle);
  const auto took = std::chrono::steady_clock::now() - start;
  // WinHTTP gives a silent host 30 s and more; the release waits a few seconds at most.
  EXPECT_LT(took, std::chrono::seconds(10));
  // The server going away ends a pull that the cancel could not end.
  server_->Stop();
  EXPECT_TRUE(WaitUntil([&] { return ProgramThreads() == before; }, 60))
      << ProgramThreads() << " threads, " << before << " before";
}

}  // namespace
}  // namespace veltrin
