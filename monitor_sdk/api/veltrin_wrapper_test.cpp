// The SDK's public API from handle to stand-in: environments, recorders, the instance's
// services, and a teardown that removes only what belongs to the handle's aid.
#include "monitor_sdk/api/veltrin_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/cloud/cloud_message_service.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/env/env_registry.h"
#include "monitor_sdk/exceptions/custom_exception_api.h"
#include "monitor_sdk/exceptions/exception_service.h"
#include "monitor_sdk/network/external_upload_service.h"
#include "monitor_sdk/network/http_transport.h"
#include "monitor_sdk/network/network_monitor.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/settings/settings_manager.h"
#include "monitor_sdk/settings/settings_service.h"
#include "monitor_sdk/state/process_state_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

class VeltrinWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(temp_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
    host_ = "https://localhost:" + std::to_string(server_->port());
  }

  // A handle set up the way an application does, with a work directory whose name is not
  // ASCII (a user profile with such letters must work).
  VeltrinWrapper* InitHandle(int64_t aid, const char* name) {
    VeltrinWrapper* handle = CreateVeltrinWrapper();
    // The work directory depends on the aid, so two handles in one test (7777 and 17777) write
    // below separate folders. work_ is overwritten on every call, so it always names the most
    // recently set up aid's folder.
    work_ = temp_.path().Append(L"Zo\u00eb \u5f20").Append(std::to_wstring(aid));
    VeltrinGlobalEnvBuilder* global = CreateGlobalEnvBuilder(aid);
    global->SetHost(host_.c_str())
        ->SetWorkDir(work_.AsUTF8().c_str())
        ->SetDeviceId("0123456789abcdef0123456789abcdef")
        ->SetUserId("")
        ->SetAppVersion("1.33.7")
        ->SetInterruptUploadOnExit(false);
    // The global environment is registered for the aid here. The builder is released right after,
    // and the handle is used long after that, so the registered environment must not depend on the
    // builder staying alive.
    InitGlobalEnv(handle, global);
    ReleaseGlobalEnvBuilder(global);
    // ReleaseGlobalEnvBuilder takes the caller's variable and leaves it null, as this check shows;
    // the same holds for ReleaseVeltrinWrapper further on.
    EXPECT_EQ(global, nullptr);
    // The environment registered here is what tests find under the key "aid&&name", for example
    // "7777&&Mivo".
    VeltrinEnvBuilder* env = CreateEnvBuilder(aid, name);
    env->SetProcessType(name)->SetPid("4242");
    InitEnv(handle, env);
    ReleaseEnvBuilder(env);
    return handle;
  }

  std::vector<Json::Value> Arrived(const std::string& aid) {
    std::vector<Json::Value> records;
    for (const Json::Value& record : ArrivedRecords(*server_)) {
      if (record["aid"].asString() == aid) records.push_back(record);
    }
    return records;
  }

  TestTempDir temp_;
  std::unique_ptr<CTestServer> server_;
  std::string host_;
  FilePath work_;
};

TEST_F(VeltrinWrapperTest, InstallEventsReachTheServiceAndTheTeardownRemovesTheInstance) {
  TestLogCapture log;
  VeltrinWrapper* handle = InitHandle(7777, "Mivo \u00e9");
  // The key is built from the same non-ASCII name passed to InitHandle, so the lookups after
  // release test that exact key.
  const std::string key = std::string("7777&&Mivo \u00e9");
  EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(recorder, nullptr);
  recorder->SetCategory("{\"install_stage\":\"fetch_version\"}")->Commit();
  recorder->SetCategory("{\"install_stage\":\"download\"}")->Commit();
  UploadRecordsImmediately(handle);

  // Waits for at least two records, then ASSERT_EQ demands exactly two, so an extra record fails
  // the test.
  ASSERT_TRUE(WaitUntil([&] { return Arrived("7777").size() >= 2; }))
      << "no records arrived; stand-in data in " << server_->Join(L"").c_str();
  const std::vector<Json::Value> records = Arrived("7777");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["event_name"].asString(), "install_info") << records[0].toStyledString();
  EXPECT_EQ(records[0]["category"]["install_stage"].asString(), "fetch_version");
  EXPECT_EQ(records[1]["category"]["install_stage"].asString(), "download");
  // The record files went below the non-ASCII work directory.
  EXPECT_TRUE(veltrin_base::DirectoryExists(work_));
  EXPECT_TRUE(log.Contains("Veltrin version : "));

  ReleaseEventRecorder(handle, recorder);
  // After release, the handle is null and the instance, the environment and the aid's global
  // environment are all gone. GetOrCreateVeltrin therefore does not create an instance for a key
  // with no environment.
  ReleaseVeltrinWrapper(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(GetOrCreateVeltrin(key), nullptr);
  EXPECT_EQ(GetEnv(key), nullptr);
  GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
  EXPECT_EQ(globals->count(7777), 0u);
}

// "7777&&Mivo" is a suffix of "17777&&Mivo", so a teardown that matched keys by their ending would
// also remove the other handle's entries; this test catches that.
TEST_F(VeltrinWrapperTest, TeardownLeavesAnAidThatOnlyContainsTheHandlesAid) {
  VeltrinWrapper* mine = InitHandle(7777, "Mivo");
  VeltrinWrapper* other = InitHandle(17777, "Mivo");
  EventRecorder* recorder = CreateEventRecorder(other, 1000, "install_info");
  ASSERT_NE(recorder, nullptr);
  ASSERT_NE(GetOrCreateVeltrin("7777&&Mivo"), nullptr);

  ReleaseVeltrinWrapper(mine);
  EXPECT_EQ(GetEnv("7777&&Mivo"), nullptr);
  EXPECT_NE(GetEnv("17777&&Mivo"), nullptr);
  {
    // Both registries are held at once only within this block, which ends before the other handle
    // records and uploads.
    GuardedAccess<InstanceRegistry> instances(GetInstanceRegistry());
    EXPECT_EQ(instances->count("7777&&Mivo"), 0u);
    EXPECT_EQ(instances->count("17777&&Mivo"), 1u);
    GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
    EXPECT_EQ(globals->count(7777), 0u);
    EXPECT_EQ(globals->count(17777), 1u);
  }
  // The other aid still records and sends: the released instance cancelled its own sends.
  recorder->SetCategory("{\"a\":\"b\"}")->Commit();
  UploadRecordsImmediately(other);
  EXPECT_TRUE(WaitUntil([&] { return Arrived("17777").size() == 1; }))
      << Arrived("17777").size() << " records; all: " << ArrivedRecords(*server_).size();
  ReleaseEventRecorder(other, recorder);
  ReleaseVeltrinWrapper(other);
}

TEST_F(VeltrinWrapperTest, OperationsBeforeInitEnvOnlySaySoAndRecordNothing) {
  TestLogCapture log;
  VeltrinWrapper* handle = CreateVeltrinWrapper();
  UploadRecordsImmediately(handle);
  EXPECT_TRUE(log.Contains("ERROR: SDK ISN'T INITIALIZED YET"));
  // Nothing was created for the uninitialised handle: no instance exists under "-1&&".
  EXPECT_EQ(GetOrCreateVeltrin("-1&&"), nullptr);

  EXPECT_EQ(CreateEventRecorder(handle, 1000, "install_info"), nullptr);
  EXPECT_TRUE(log.Contains("ERROR: service_name is nullptr or SDK ISN'T INITIALIZED YET"));
  // One-shot recorders are handed out even without an instance. Commit records nothing and
  // disposes of the object, so it is neither released nor touched afterwards.
  EventRecorder* one_shot = CreateOneShotEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(one_shot, nullptr);
  one_shot->Commit();  // records nothing and is gone
  LogRecorder* one_shot_log = CreateOneShotLogRecorder(handle, 1000, 2);
  ASSERT_NE(one_shot_log, nullptr);
  one_shot_log->Commit();

  // Null releases are allowed.
  ReleaseEventRecorder(handle, nullptr);
  ReleaseLogRecorder(handle, nullptr);
  ReleaseUserDefinedRecorder(handle, nullptr);
  // The release functions take the caller's variable, so a null must be passed through a named
  // pointer rather than as a literal.
  VeltrinGlobalEnvBuilder* no_global = nullptr;
  ReleaseGlobalEnvBuilder(no_global);
  VeltrinEnvBuilder* no_env = nullptr;
  ReleaseEnvBuilder(no_env);
  ReleaseVeltrinWrapper(handle);
  VeltrinWrapper* no_handle = nullptr;
  ReleaseVeltrinWrapper(no_handle);
}

// Completions heard from the upload calls, each with its outcome.
std::atomic<int> g_completions{0};
// Reset before every entry point. Completed counts each call and counts a failure only for false,
// so equal counts mean every callback came with failure.
std::atomic<int> g_failures{0};
void Completed(bool success) {
  ++g_completions;
  g_failures += success ? 0 : 1;
}
// Adapters that route each callback interface to Completed.
struct DumpDone : VeltrinWrapperBase::UploadCrashDumpCallback {
  void OnComplete(bool success) override { Completed(success); }
};
struct FileDone : VeltrinWrapperBase::UploadFileCallback {
  void OnComplete(bool success) override { Completed(success); }
};
struct CrashRequestDone : VeltrinWrapperBase::CrashUploadRequest {
  void OnComplete(const char*, bool success) override { Completed(success); }
};

// A handle that was never set up, and the null that ReleaseVeltrinWrapper leaves in the
// caller's variable: every entry point answers "no instance", and every upload that takes a
// callback calls it once, with failure.
TEST_F(VeltrinWrapperTest, HandlesWithoutInstanceFailEveryCallbackOnceAndNeverCrash) {
  TestLogCapture log;
  VeltrinWrapper* never_initialised = CreateVeltrinWrapper();
  // Releasing leaves this variable null, so the loop covers both a live handle with no instance
  // and a null handle.
  VeltrinWrapper* released = CreateVeltrinWrapper();
  ReleaseVeltrinWrapper(released);
  ASSERT_EQ(released, nullptr);
  const FilePath file = temp_.path().Append(L"upload.txt");
  WriteTestFile(file, "file");
  const std::string path = file.AsUTF8();
  const std::wstring wide_path = file.value();
  DumpDone dump_done;
  FileDone file_done;
  // One custom exception, shared by the entry point that uploads it and released at the end.
  CustomExceptionHandle* exception = CreateCustomException();
  SetCustomExceptionReason(exception, "reason");
  struct EntryPoint {
    const char* name;
    int callbacks;  // completions it owes
    std::function<void(VeltrinWrapper*)> call;
  };
  const std::vector<EntryPoint> entry_points = {
      {"UploadCrashDumpFile", 1,
       [&](VeltrinWrapper* h) { UploadCrashDumpFile(h, path.c_str(), 1700000000, &dump_done); }},
      {"UploadCrashDumpFile, request form", 1,
       [&](VeltrinWrapper* h) {
         // The request lives only inside this lambda, and completions are counted right after the
         // call returns. So for a handle without an instance the callback has to run before
         // UploadCrashDumpFile returns.
         CrashRequestDone request;
         request.dump_path = path.c_str();
         UploadCrashDumpFile(h, &request);
       }},
      {"UploadCustomFile", 1, [&](VeltrinWrapper* h) { UploadCustomFile(h, path.c_str(), &file_done); }},
      {"UploadCustomFile, request form", 1,
       [&](VeltrinWrapper* h) {
         // The fields in order are the struct size, the completion callback, the wide path, then a
         // flag and a string passed as they stand.
         CustomFileUploadRequest request = {sizeof(CustomFileUploadRequest),
                                            [](const wchar_t*, bool success) { Completed(success); },
                                            wide_path.c_str(), true, "api"};
         UploadCustomFile(h, &request);
       }},
      {"UploadTrskFiles, result", 1,
       [](VeltrinWrapper* h) {
         UploadTrskFiles(h, 0, 1, [](bool success, int, int, const char*) { Completed(success); });
       }},
      {"UploadTrskFiles, detail", 1,
       [](VeltrinWrapper* h) {
         UploadTrskFiles(h, 0, 1, nullptr,
                         [](void*, bool success, int, int, const char*) { Completed(success); });
       }},
      {"UploadTrskFiles, scene and detail", 1,
       [](VeltrinWrapper* h) {
         UploadTrskFiles(h, 0, 1, "scene", nullptr,
                         [](void*, bool success, int, int, const char*) { Completed(success); });
       }},
      {"UploadTrskFiles", 0, [](VeltrinWrapper* h) { UploadTrskFiles(h, 0, 1); }},
      {"UploadJankFile", 0,
       [&](VeltrinWrapper* h) {
         JankUploadRequest request;
         request.file_path = path.c_str();
         UploadJankFile(h, request);
       }},
      {"UploadCustomException", 0, [&](VeltrinWrapper* h) { UploadCustomException(h, exception); }},
      {"UploadRecordsImmediately", 0, [](VeltrinWrapper* h) { UploadRecordsImmediately(h); }},
      {"EnableUpload", 0, [](VeltrinWrapper* h) { EnableUpload(h); }},
      {"RecordNetworkLog", 0, [](VeltrinWrapper* h) { RecordNetworkLog(h, "https://a.test/", 200, "{}"); }},
      {"ReportLaunch", 0, [](VeltrinWrapper* h) { ReportLaunch(h); }},
      {"ReportExit", 0, [](VeltrinWrapper* h) { ReportExit(h); }},
      {"OpenCloudMessage", 0, [](VeltrinWrapper* h) { OpenCloudMessage(h, 1000); }},
      {"EnableTrskUploadOnCrash", 0, [](VeltrinWrapper* h) { EnableTrskUploadOnCrash(h); }},
      {"AddRecordContext", 0, [](VeltrinWrapper* h) { AddRecordContext(h, "k", "v"); }},
      {"SetExceptionFilterContext", 0, [](VeltrinWrapper* h) { SetExceptionFilterContext(h, 3, "k", "v"); }},
      {"SetExceptionFilterContext, crash form", 0,
       [](VeltrinWrapper* h) { SetExceptionFilterContext(h, "k", "v"); }},
      {"SetExceptionFilterMetric", 0, [](VeltrinWrapper* h) { SetExceptionFilterMetric(h, 1, "k", 1.5); }},
      {"CreateEventRecorder", 0,
       [](VeltrinWrapper* h) { EXPECT_EQ(CreateEventRecorder(h, 1000, "install_info"), nullptr); }},
      {"CreateLogRecorder", 0, [](VeltrinWrapper* h) { EXPECT_EQ(CreateLogRecorder(h, 1000, 2), nullptr); }},
      {"CreateUserDefinedRecorder", 0,
       [](VeltrinWrapper* h) { EXPECT_EQ(CreateUserDefinedRecorder(h, 1000, "launch"), nullptr); }},
      {"CreateOneShotEventRecorder", 0,
       [](VeltrinWrapper* h) { CreateOneShotEventRecorder(h, 1000, "install_info")->Commit(); }},
      {"CreateOneShotLogRecorder", 0, [](VeltrinWrapper* h) { CreateOneShotLogRecorder(h, 1000, 2)->Commit(); }},
  };
  for (VeltrinWrapper* handle : {never_initialised, released}) {
    for (const EntryPoint& entry : entry_points) {
      // The trace names the handle by whether it is null: never_initialised comes first, the
      // released null second.
      SCOPED_TRACE(std::string(entry.name) + (handle ? ", never initialised" : ", null"));
      // Log and counters are cleared per entry, so one call's output cannot satisfy the next
      // entry's checks.
      log.Clear();
      g_completions = 0;
      g_failures = 0;
      entry.call(handle);
      EXPECT_EQ(entry.callbacks, g_completions.load());
      EXPECT_EQ(entry.callbacks, g_failures.load());
      // One-shot entries are not held to the "not initialized" message.
      if (std::string(entry.name).find("OneShot") == std::string::npos) {
        EXPECT_TRUE(log.Contains("SDK ISN'T INITIALIZED YET"));
      }
    }
  }
  // The calls that set a handle up refuse a null one.
  VeltrinGlobalEnvBuilder* global = CreateGlobalEnvBuilder(7777);
  // The builders are complete and valid, so any refusal below comes from the null handle alone.
  global->SetHost(host_.c_str())->SetWorkDir(temp_.path().Append(L"work").AsUTF8().c_str());
  VeltrinEnvBuilder* env = CreateEnvBuilder(7777, "Mivo");
  log.Clear();
  // Each setup call logs the error and registers nothing, as the GetEnv and registry checks that
  // follow confirm.
  InitGlobalEnv(released, global);
  InitEnv(released, env);
  ResetGlobalEnv(released, global);
  EXPECT_TRUE(log.Contains("ERROR: SDK ISN'T INITIALIZED YET"));
  EXPECT_EQ(GetEnv("7777&&Mivo"), nullptr);
  {
    GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
    EXPECT_EQ(globals->count(7777), 0u);
  }
  ReleaseEnvBuilder(env);
  ReleaseGlobalEnvBuilder(global);
  ReleaseCustomException(exception);
  ReleaseVeltrinWrapper(never_initialised);
}

TEST_F(VeltrinWrapperTest, RecordersRefuseWhatTheyCannotRecord) {
  TestLogCapture log;
  VeltrinWrapper* handle = InitHandle(7777, "Mivo");
  // A null service name is refused with the same message as a missing instance.
  EXPECT_EQ(CreateEventRecorder(handle, 1000, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("ERROR: service_name is nullptr or SDK ISN'T INITIALIZED YET"));
  UserDefinedRecorder* crash = CreateUserDefinedRecorder(handle, 1000, "pc_crash");
  EXPECT_NE(crash, nullptr);
  // "pc_crash" is accepted as a user-defined type; "crash" is refused and logged.
  EXPECT_EQ(CreateUserDefinedRecorder(handle, 1000, "crash"), nullptr);
  EXPECT_TRUE(log.Contains("CreateUserDefinedRecorder: crash type is invalid"));
  // A record no cache file holds whole is refused at once: cut, it would not be JSON.
  EventRecorder* events = CreateEventRecorder(handle, 1000, "install_info");
  // The payload is 2 * 1048576 = 2097152 'x' characters plus the JSON around them, which no cache
  // file holds whole; the refusal shows up at Commit.
  const std::string huge = "{\"k\":\"" + std::string(2 * 1048576, 'x') + "\"}";
  events->SetCategory(huge.c_str())->Commit();
  EXPECT_TRUE(log.Contains("Record of type 1000 refused: "));
  ReleaseEventRecorder(handle, events);
  // The content is what the service needs of a user-defined record: one whose content
  // does not parse is not recorded, and only the good one below goes out.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& content : {std::string(), std::string("{not json"), deep,
                                      std::string("{\"event_name\":\"x\"} trailing"),
                                      std::string("{\"k\":1} {\"k\":2}"),
                                      std::string("{\"k\":1} // note")}) {
    // The log is cleared before each content, so every refusal has to produce its own message.
    log.Clear();
    crash->SetContent(content.c_str())->Commit();
    EXPECT_TRUE(log.Contains("RecordCustom: a pc_crash record of type 1000 is not recorded"))
        << content.substr(0, 10);
  }
  // One value with white space around it is one value.
  crash->SetContent(" \t{\"k\":\"v\"}\r\n ")->SetContent(nullptr)->Commit();
  UploadRecordsImmediately(handle);
  // Exactly one record arrives, so none of the six refused contents went out.
  ASSERT_TRUE(WaitUntil([&] { return Arrived("7777").size() == 1; }));
  EXPECT_EQ(Arrived("7777")[0]["customized_data"]["k"].asString(), "v") << Arrived("7777")[0].toStyledString();

  // RecordNetworkLog checks url and request_log before looking up the instance, logs, and returns.
  RecordNetworkLog(handle, nullptr, 200, "{}");
  EXPECT_TRUE(log.Contains("url or request_log is null"));
  // In this build StartCPUMonitor returns false and writes both messages.
  EXPECT_FALSE(StartCPUMonitor(handle));
  EXPECT_TRUE(log.Contains("Error: call StartCPUMonitor on wrong platfrom or version!"));
  EXPECT_TRUE(log.Contains("Error: This is noperformance - version!"));
  ReleaseUserDefinedRecorder(handle, crash);
  ReleaseVeltrinWrapper(handle);
}

// A record's body is written on the core's runner, later than the record is made; it still
// says what was true when it was made: its time and the application's version.
TEST_F(VeltrinWrapperTest, BodyWrittenLaterKeepsTheTimeAndVersionOfTheRecord) {
  VeltrinWrapper* handle = InitHandle(7777, "Mivo");
  EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(recorder, nullptr);
  std::shared_ptr<Veltrin> instance = GetOrCreateVeltrin("7777&&Mivo");
  ASSERT_NE(instance, nullptr);
  // Holds the runner until the record has been made and everything it says has changed.
  veltrin_base::ScopedKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE gate = release.get();
  instance->domain_manager().record_service()->core()->main_runner()->PostTask(
      [gate] { ::WaitForSingleObject(gate, 60000); });
  // The clock is fixed only around Commit, then reset, so the record must carry 1700000000123 even
  // though its body is written after the gate opens.
  SetRecordClockForTesting([] { return int64_t{1700000000123}; });
  recorder->SetCategory("{\"install_stage\":\"made\"}")->Commit();
  SetRecordClockForTesting(nullptr);
  // The app version is changed to 2.0.0 while the runner is still blocked. The arrived record
  // still says 1.33.7, so the version is taken at Commit, not when the body is written.
  VeltrinGlobalEnvBuilder* later = CreateGlobalEnvBuilder(7777);
  later->SetHost(host_.c_str())->SetWorkDir(work_.AsUTF8().c_str())->SetAppVersion("2.0.0");
  ResetGlobalEnv(handle, later);
  ReleaseGlobalEnvBuilder(later);
  ::SetEvent(gate);
  UploadRecordsImmediately(handle);
  ASSERT_TRUE(WaitUntil([&] { return Arrived("7777").size() == 1; }));
  EXPECT_EQ(Arrived("7777")[0]["timestamp"].asInt64(), 1700000000123);
  EXPECT_EQ(Arrived("7777")[0]["app_version"].asString(), "1.33.7");
  // The test's own reference is dropped before release, so it does not keep the instance alive
  // beyond ReleaseVeltrinWrapper.
  instance.reset();
  ReleaseEventRecorder(handle, recorder);
  ReleaseVeltrinWrapper(handle);
}

// Until "general" settings arrive, a change of the record configuration (here a record
// context) keeps the periodic upload that EnableUpload asked for.
TEST_F(VeltrinWrapperTest, RecordConfigBeforeGeneralSettingsKeepsThePeriodicUpload) {
  // A settings answer whose "ret" is empty: no "general" settings ever arrive.
  ASSERT_TRUE(WriteTestFile(FilePath(server_->Join(L"settings_answer")),
                            "{\"status\":\"ok\",\"ret\":{}}"));
  VeltrinWrapper* handle = InitHandle(7777, "Mivo");
  std::shared_ptr<Veltrin> instance = GetOrCreateVeltrin("7777&&Mivo");
  ASSERT_NE(instance, nullptr);
  VeltrinCore* core = instance->domain_manager().record_service()->core();
  std::mutex mutex;
  std::vector<uint64_t> delays;
  std::vector<std::function<void()>> held;
  // Delayed tasks are captured with their delays instead of being scheduled. The mutex is needed
  // because the poster is called from the runner while the test reads the vectors.
  core->SetDelayedPosterForTesting([&](std::function<void()> task, uint64_t delay) {
    std::lock_guard<std::mutex> hold(mutex);
    delays.push_back(delay);
    held.push_back(std::move(task));
  });
  // Posts a flag task to the main runner and waits until it has run, so work posted by the calls
  // before it has had its turn.
  const auto settle = [&] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    core->main_runner()->PostTask([done] { *done = true; });
    return WaitUntil([&] { return done->load(); });
  };
  EnableUpload(handle);
  AddRecordContext(handle, "tier", "beta");
  ASSERT_TRUE(settle());
  std::function<void()> periodic;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Exactly one delayed post of 60000 ms: adding the record context neither cancelled the
    // periodic upload nor added a second one.
    ASSERT_EQ((std::vector<uint64_t>{60000}), delays);
    periodic = held[0];
  }
  // Runs the captured periodic task by hand. Even with nothing ready it has to post itself again
  // at 60000 ms, which makes the delays {60000, 60000}.
  core->main_runner()->PostTask(periodic);  // finds nothing ready
  ASSERT_TRUE(settle());
  {
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ((std::vector<uint64_t>{60000, 60000}), delays) << "periodic upload switched off";
  }
  instance.reset();
  ReleaseVeltrinWrapper(handle);
}

// A program that logs network requests matches their URLs against the service's
// api_blocklist with nothing asked of it: the call brings the engine along.
TEST_F(VeltrinWrapperTest, TheNetworkLogCallHoldsToTheServicesBlocklist) {
  TestLogCapture log;
  // Enables the network monitor with one api_blocklist pattern matching any URL that has a
  // "token=" parameter.
  ASSERT_TRUE(WriteTestFile(FilePath(server_->Join(L"settings_answer")),
                            R"({"status":"ok","ret":{"network_monitor_settings":{"enable_open":true,
                                "api_blocklist":{".*[?&]token=.*":1}}}})"));
  VeltrinWrapper* handle = InitHandle(7777, "Mivo");
  std::shared_ptr<Veltrin> instance = GetOrCreateVeltrin("7777&&Mivo");
  ASSERT_NE(instance, nullptr);
  // The token value is 65536 's' characters long. The expected log line only quotes the URL's
  // beginning.
  const std::string blocked = "https://a.test/p?b=1&token=" + std::string(65536, 's');
  // Settings arrive asynchronously, so the call is repeated on every poll until the blocklist is
  // in force and the block is logged.
  EXPECT_TRUE(WaitUntil([&] {
    RecordNetworkLog(handle, blocked.c_str(), 200, "{}");
    return log.Contains("Some network log (e.g. https://a.test/p?b=1&token=");
  }));
  // A URL without the token parameter is still monitored, so the list blocks only what matches its
  // pattern.
  EXPECT_TRUE(instance->domain_manager().settings_service()->ShouldMonitorApi("https://a.test/p"));
  instance.reset();
  ReleaseVeltrinWrapper(handle);
}

TEST_F(VeltrinWrapperTest, GlobalEnvIsRegisteredOncePerAidAndResetInPlace) {
  TestLogCapture log;
  VeltrinWrapper* handle = CreateVeltrinWrapper();
  VeltrinGlobalEnvBuilder* builder = CreateGlobalEnvBuilder(7777);
  builder->SetHost("https://first");
  // A reset before any Init only logs; it registers nothing.
  ResetGlobalEnv(handle, builder);
  EXPECT_TRUE(log.Contains("aid 7777 global env hasn't been initilized yet."));
  builder->SetHost(host_.c_str())->SetWorkDir(temp_.path().AsUTF8().c_str());
  InitGlobalEnv(handle, builder);
  std::shared_ptr<VeltrinGlobalEnv> registered;
  {
    GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
    // The shared pointer is copied out within this block, so the guard is released before the
    // builder is changed and used again.
    registered = globals->at(7777);
  }
  builder->SetHost("https://second");
  // A second Init for the same aid only logs. The registered environment keeps the first host, as
  // the next check shows.
  InitGlobalEnv(handle, builder);
  EXPECT_TRUE(log.Contains("Veltrin aid 7777 global env has been initialized."));
  EXPECT_EQ(registered->host(), host_);
  ResetGlobalEnv(handle, builder);
  EXPECT_EQ(registered->host(), "https://second");
  EXPECT_EQ(registered->aid(), 7777);
  ReleaseGlobalEnvBuilder(builder);
  // A handle that set nothing up owns no global environment: another's stays.
  VeltrinWrapper* bystander = CreateVeltrinWrapper();
  ReleaseVeltrinWrapper(bystander);
  {
    GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
    EXPECT_EQ(globals->count(7777), 1u);
  }
  // InitGlobalEnv also gave aid 7777 a settings worker.
  EXPECT_NE(SettingsManager::Get().GetWorkerForTesting(7777), nullptr);
  // Without InitEnv a handle still removes the global environment it registered.
  ReleaseVeltrinWrapper(handle);
  GuardedAccess<GlobalEnvRegistry> globals(GetGlobalEnvRegistry());
  EXPECT_EQ(globals->count(7777), 0u);
  EXPECT_EQ(SettingsManager::Get().GetWorkerForTesting(7777), nullptr);
}

TEST_F(VeltrinWrapperTest, DomainManagerWiresEveryServiceAndReleasesThemInsideItsLines) {
  TestLogCapture log;
  VeltrinWrapper* handle = InitHandle(7777, "Mivo");
  std::shared_ptr<Veltrin> instance = GetOrCreateVeltrin("7777&&Mivo");
  ASSERT_NE(instance, nullptr);
  // The second call returns the same shared instance rather than a new one.
  EXPECT_EQ(GetOrCreateVeltrin("7777&&Mivo"), instance);
  const BaseDomainManager& services = instance->domain_manager();
  EXPECT_NE(services.record_service(), nullptr);
  EXPECT_NE(services.network_service(), nullptr);
  EXPECT_NE(services.network_monitor(), nullptr);
  EXPECT_NE(services.exception_service(), nullptr);
  EXPECT_NE(services.cloud_message_service(), nullptr);
  EXPECT_NE(services.settings_service(), nullptr);
  EXPECT_NE(services.process_state_service(), nullptr);
  EXPECT_NE(services.external_upload_service(), nullptr);
  // Only the registry and this test hold the services' owner.
  log.Clear();
  // While the test still holds the instance, releasing the handle does not destroy the services'
  // owner. Dropping that last reference runs ~Veltrin and ~BaseDomainManager, which the log lines
  // below show.
  ReleaseVeltrinWrapper(handle);
  EXPECT_FALSE(log.Contains("~BaseDomainManager start"));
  instance.reset();
  EXPECT_TRUE(log.Contains("~Veltrin start"));
  EXPECT_TRUE(log.Contains("~BaseDomainManager end"));
  EXPECT_TRUE(log.Contains("~Veltrin end"));
}

}  // namespace
}  // namespace veltrin
