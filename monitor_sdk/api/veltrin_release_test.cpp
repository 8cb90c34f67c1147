// ReleaseVeltrinWrapper as a whole program meets it: whatever the SDK started is joined
// before the release returns, every upload callback has been called once by then, and a
// monitoring host that never answers holds the release for no more than 3 s. A program of
// its own: it counts its own threads.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <process.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/records/record_service.h"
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

struct CrashCallback : VeltrinWrapperBase::UploadCrashDumpCallback {
  void OnComplete(bool success) override {
    ++calls;
    if (success) ++successes;
    if (g_released) ++late;
  }
  int calls = 0;
  int successes = 0;
  int late = 0;
};

// What the release of a handle took.
std::chrono::milliseconds TimedRelease(VeltrinWrapper* handle) {
  const auto start = std::chrono::steady_clock::now();
  ReleaseVeltrinWrapper(handle);
  g_released = true;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

const std::chrono::milliseconds kReleaseBound(3000);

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
  // The record upload may wait behind one file upload, well within the 2 s the release
  // gives it even on a busy machine.
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"logcollect","delay_ms":300}]})"));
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
  // Uploads that never ran were told of their failure before the release returned.
  EXPECT_EQ(kFiles, g_completions.load());
  server_->Stop();
  EXPECT_EQ(0, g_late_completions.load());
  EXPECT_EQ(before, ProgramThreads());
}

// A monitoring host that takes the connection and never answers, wherever it stalls: the
// release cancels what is on the wire and what waits behind it, returns within 3 s with
// nothing of the SDK left running, and the record it could not send stays on disk for the
// next run, which sends it.
TEST_F(VeltrinReleaseTest, AHostThatNeverAnswersHoldsTheReleaseNoMoreThanThreeSeconds) {
  struct Case {
    const char* name;
    const char* scenario;
    // The path of the request the host holds; none: the TLS handshake.
    const char* held;
  };
  // The TLS case first: later ones may go on a connection WinHTTP keeps from an earlier.
  const Case cases[] = {
      {"TLS never started", R"({"handshake":"never"})", nullptr},
      {"settings pull", R"({"rules":[{"path":"settings","never_answer":true}]})", "/monitor_pc/settings"},
      {"record upload", R"({"rules":[{"path":"pc_log","never_answer":true}]})", "/monitor_pc/collect"},
      {"every request", R"({"rules":[{"never_answer":true}]})", "/monitor_pc/settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath work = temp_.path().Append(veltrin_base::Utf8ToUtf16(c.name));
    ASSERT_TRUE(server_->SetScenario(c.scenario));
    const int before = ProgramThreads();
    const size_t held_before = c.held ? server_->Requests(c.held).size() : 0;
    const size_t arrived_before = ArrivedRecords(*server_).size();
    g_released = false;

    VeltrinWrapper* handle = InitTestHandle(*server_, work, /*interrupt_upload_on_exit=*/false);
    EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
    ASSERT_NE(recorder, nullptr);
    recorder->SetCategory(R"({"install_stage":"held"})")->Commit();
    UploadRecordsImmediately(handle);
    if (c.held) {
      ASSERT_TRUE(WaitUntil([&] { return server_->Requests(c.held).size() > held_before; }));
    } else {
      ::Sleep(1000);
    }
    ReleaseEventRecorder(handle, recorder);
    EXPECT_LT(TimedRelease(handle), kReleaseBound);
    EXPECT_EQ(before, ProgramThreads());
    EXPECT_EQ(arrived_before, ArrivedRecords(*server_).size());

    // The next run, against a host that answers.
    ASSERT_TRUE(server_->SetScenario("{}"));
    VeltrinWrapper* next = InitTestHandle(*server_, work, false);
    UploadRecordsImmediately(next);
    EXPECT_TRUE(WaitUntil([&] { return ArrivedRecords(*server_).size() > arrived_before; }));
    ReleaseVeltrinWrapper(next);
    const std::vector<Json::Value> arrived = ArrivedRecords(*server_);
    ASSERT_EQ(arrived_before + 1, arrived.size());
    EXPECT_EQ("held", arrived.back()["category"]["install_stage"].asString());
  }
}

// Crash dumps on the wire and queued behind it when the handle goes: each callback is
// called once, with a failure, before the release returns, and the requests go with it.
TEST_F(VeltrinReleaseTest, CrashDumpCallbacksAtTheReleaseAreCalledOnceWithAFailure) {
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_crash","never_answer":true}]})"));
  const FilePath dump = temp_.path().Append(L"crash.dmp");
  ASSERT_TRUE(WriteTestFile(dump, "MDMP dump"));
  VeltrinWrapper* handle = InitHandle();
  CrashCallback on_wire;
  CrashCallback queued;
  UploadCrashDumpFile(handle, dump.AsUTF8().c_str(), 1700000000, &on_wire);
  UploadCrashDumpFile(handle, dump.AsUTF8().c_str(), 1700000000, &queued);
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor_pc/collect/file/pc_crash").empty(); }));
  EXPECT_LT(TimedRelease(handle), kReleaseBound);

  for (const CrashCallback* callback : {&on_wire, &queued}) {
    EXPECT_EQ(1, callback->calls);
    EXPECT_EQ(0, callback->successes);
    EXPECT_EQ(0, callback->late);
  }
  EXPECT_EQ(1u, server_->Requests("/monitor_pc/collect/file/pc_crash").size());
}

// Two instances of the aid, each with records not yet stored, go with one release: both
// count what they leave before the release waits for either, so that a kill during the
// first one's wait leaves the second one's records counted too; and their waits share one
// bound, so that the release still returns within 3 s. A record taken during the release
// through another handle of the same name, whose recorder holds the released instance, is
// counted too.
TEST_F(VeltrinReleaseTest, EveryInstanceCountsWhatItLeavesBeforeAnyWait) {
  TestLogCapture log;
  veltrin_base::ScopedKernelHandle stored(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stored.is_valid());
  // A record whose body is written only once the test lets it: until then its instance's
  // runner is held, and the record and those behind it are not yet stored.
  const HANDLE gate = stored.get();
  const auto held_record = [gate] {
    ::WaitForSingleObject(gate, 60000);
    return std::string(R"({"held":true})");
  };
  VeltrinWrapper* handle = InitHandle();
  VeltrinWrapper* helper = CreateVeltrinWrapper();
  VeltrinEnvBuilder* env = CreateEnvBuilder(7777, "Mivo Helper");
  InitEnv(helper, env);
  ReleaseEnvBuilder(env);
  VeltrinWrapper* same_name = CreateVeltrinWrapper();
  env = CreateEnvBuilder(7777, "Mivo");
  InitEnv(same_name, env);
  ReleaseEnvBuilder(env);
  EventRecorder* late = CreateEventRecorder(same_name, 1000, "install_info");
  ASSERT_NE(nullptr, late);
  const struct {
    VeltrinWrapper* handle;
    int records;
  } kInstances[] = {{handle, 1}, {helper, 2}};
  for (const auto& instance : kInstances) {
    std::shared_ptr<RecordService> records =
        instance.handle->base->GetInstance()->domain_manager().record_service();
    for (int i = 0; i < instance.records; ++i) records->Record(1000, 1, held_record);
  }

  // The records are held until both waits have run out.
  const char kWaitRanOut[] = "Upload not finished before teardown";
  std::chrono::milliseconds took(0);
  std::thread release([&] { took = TimedRelease(handle); });
  EXPECT_TRUE(WaitUntil([&] { return log.Contains("[Veltrin] Release with 2 records not yet written"); }));
  late->SetCategory(R"({"install_stage":"late"})")->Commit();
  EXPECT_TRUE(WaitUntil([&] { return log.Count(kWaitRanOut) == 2; }));
  ::SetEvent(gate);
  release.join();
  ReleaseEventRecorder(same_name, late);
  ReleaseVeltrinWrapper(same_name);
  ReleaseVeltrinWrapper(helper);
  EXPECT_LT(took.count(), kReleaseBound.count());
  // The first instance's record, then the one taken during the release.
  EXPECT_EQ(2, log.Count("[Veltrin] Release with one record not yet written"));

  const std::vector<std::string> lines = TestLogCapture::Lines();
  const auto first = [&lines](const char* text) {
    return std::find_if(lines.begin(), lines.end(), [text](const std::string& line) {
             return line.find(text) != std::string::npos;
           }) - lines.begin();
  };
  const auto waited = first(kWaitRanOut);
  EXPECT_LT(first("[Veltrin] Release with one record not yet written"), waited);
  EXPECT_LT(first("[Veltrin] Release with 2 records not yet written"), waited);
}

// A service that answered one large batch at once and slows as the release begins: the
// next batch, read after the release began, is not started on that one answer, which tells
// nothing of the service's pace; the service would have acknowledged it after the release
// had cut it, and the next run would have sent it again. It stays on disk, said so in a
// line, and the next run sends it, each record once.
TEST_F(VeltrinReleaseTest, AServiceThatSlowsAsTheReleaseBeginsGetsNoBatchFromIt) {
  const char kRecordPath[] = "/monitor_pc/collect/api/pc_log";
  const int kEventsPerBatch = 800;
  TestLogCapture log;
  // The first record batch is answered at once, every later one after more than the
  // release's bound.
  ASSERT_TRUE(server_->SetScenario(
      R"({"rules":[{"path":"pc_log","times":1},{"path":"pc_log","delay_ms":4000}]})"));
  VeltrinWrapper* handle = InitHandle();
  EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(recorder, nullptr);
  const std::string pad(1000, 'p');
  const auto commit = [&](int from) {
    for (int seq = from; seq < from + kEventsPerBatch; ++seq) {
      recorder->SetCategory(
          ("{\"seq\":\"" + std::to_string(seq) + "\",\"pad\":\"" + pad + "\"}").c_str())->Commit();
    }
  };
  commit(0);
  UploadRecordsImmediately(handle);
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("[Veltrin] Received metrics network code 204"); }));

  // The second batch's upload waits behind a record the test holds until the release began.
  veltrin_base::ScopedKernelHandle stored(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(stored.is_valid());
  const HANDLE gate = stored.get();
  commit(kEventsPerBatch);
  handle->base->GetInstance()->domain_manager().record_service()->Record(1000, 1, [gate] {
    ::WaitForSingleObject(gate, 60000);
    return std::string(R"({"held":true})");
  });
  UploadRecordsImmediately(handle);
  ReleaseEventRecorder(handle, recorder);
  std::chrono::milliseconds took(0);
  std::thread release([&] { took = TimedRelease(handle); });
  EXPECT_TRUE(WaitUntil([&] { return log.Contains("[Veltrin] Release with "); }));
  ::SetEvent(gate);
  release.join();
  EXPECT_LT(took, kReleaseBound);
  EXPECT_EQ(1u, server_->Requests(kRecordPath).size()) << "a batch went out to a slowed service";
  EXPECT_EQ(1, log.Count("[Veltrin] Release leaves a batch of "));

  // The next run, against a service that answers.
  ASSERT_TRUE(server_->SetScenario("{}"));
  VeltrinWrapper* next = InitHandle();
  UploadRecordsImmediately(next);
  const auto arrived = [this] {
    return AcknowledgingRequests(*server_, [](const Json::Value& record) {
      return record["category"].isMember("seq") ? record["category"]["seq"].asString()
                                                : std::string();
    });
  };
  EXPECT_TRUE(WaitUntil([&] { return arrived().size() == 2 * kEventsPerBatch; }));
  ReleaseVeltrinWrapper(next);
  int again = 0;
  for (const auto& record : arrived()) again += record.second.size() > 1;
  EXPECT_EQ(2u * kEventsPerBatch, arrived().size());
  EXPECT_EQ(0, again) << "acknowledged, then sent again by the next run";
}

}  // namespace
}  // namespace veltrin
