// The external upload service against the monitoring stand-in: custom exceptions from the
// store to the service, the rate limit, trsk logs, dumps, and a killed process's store.
#include "monitor_sdk/network/external_upload_service.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/exceptions/custom_exception_api.h"
#include "monitor_sdk/exceptions/exception_service.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/testing/trsk_log_lines.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

constexpr char kExceptionPath[] = "/monitor_pc/collect/file/pc_custom_exception";
constexpr char kLogCollectPath[] = "/monitor/collect/c/logcollect";
// Environment variable that carries the parent's work directory to the child test; the child does
// nothing unless it is set.
constexpr wchar_t kChildWorkVariable[] = L"ORVEL_EXCEPTION_CHILD_WORK";

// The custom exception store for app id 7777, the same id every TestSdkEnv here is built with, so
// the path matches what the service writes.
FilePath StoreDir(const FilePath& work) {
  return work.Append(L"files").Append(L"custom_exception").Append(L"7777");
}

// Counts only names starting with "cache_", one per stored exception; other files in the store are
// not counted, so the first test also checks that the directory is empty.
size_t CacheFileCount(const FilePath& work) {
  size_t count = 0;
  for (const std::wstring& name :
       veltrin_base::ListDirectoryNames(StoreDir(work), veltrin_base::kListFiles)) {
    if (name.compare(0, 6, L"cache_") == 0) ++count;
  }
  return count;
}

// Builds an exception through the C handle API and returns a copy, so the result does not depend
// on the handles released below. The first test checks against these values: group values 12 and 7
// become "12,7", and the second frame is frame + 16.
CustomException MakeException(const char* reason, uint64_t frame) {
  CustomExceptionHandle* handle = CreateCustomException();
  SetCustomExceptionReason(handle, reason);
  AddCustomExceptionGroupValue(handle, 12);
  AddCustomExceptionGroupValue(handle, 7);
  ExceptionThreadHandle* thread = CreateExceptionThread();
  SetThreadId(thread, 4242);
  SetThreadName(thread, "install");
  AddThreadFrame(thread, frame);
  AddThreadFrame(thread, frame + 16);
  ExceptionStackSetHandle* set = CreateExceptionStackSet();
  AddStackSetThread(set, thread);
  // Fills the module list; the first test expects more than two images from it.
  CaptureModuleList(set);
  SetCustomExceptionStacks(handle, set);
  // The copy is taken before any handle is released, and its timestamp is the one the first test
  // expects in the upload's fields.
  CustomException copy = CopyCustomExceptionForUpload(*handle, UnixMilliseconds());
  ReleaseExceptionStackSet(set);
  ReleaseExceptionThread(thread);
  ReleaseCustomException(handle);
  return copy;
}

class ExternalUploadServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(dir_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor"));
    host_ = "https://localhost:" + std::to_string(server_->port());
    work_ = dir_.path().Append(L"work");
    sdk_.reset(new TestSdkEnv(7777, host_, work_.AsUTF8()));
  }
  void TearDown() override {
    // The service was created from sdk_'s env, so it is released first.
    service_.reset();
    sdk_.reset();
  }
  void StartService(uint64_t retry_unit_ms = 1000) {
    // The clock reads now_s_, so the rate-limit test moves time by adding to now_s_ instead of
    // waiting. Create also starts the upload of exceptions a previous run left in the store, which
    // the restart tests rely on.
    service_ = ExternalUploadService::Create(sdk_->env(), [this] { return now_s_.load(); });
    service_->SetRetryUnitForTesting(retry_unit_ms);
    exceptions_ = std::make_shared<ExceptionService>(sdk_->env());
    service_->Inject(std::make_shared<NetworkService>(sdk_->env()), exceptions_);
  }
  // What the stand-in kept of upload number seq.
  Json::Value Upload(int seq, std::string* file = nullptr) const {
    std::wstring name = std::to_wstring(seq);
    name = std::wstring(6 - name.size(), L'0') + name;
    std::string text;
    CTestServer::ReadAll(server_->Join(L"monitor\\uploads\\" + name + L".json"), &text);
    if (file) CTestServer::ReadAll(server_->Join(L"monitor\\uploads\\" + name + L".file"), file);
    Json::Value root;
    // A failed parse leaves root null, so later field checks fail instead of crashing.
    Json::Reader().parse(text, root);
    return root;
  }

  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::string host_;
  FilePath work_;
  std::unique_ptr<TestSdkEnv> sdk_;
  // The restriction start the rate-limit test expects in its log line is this starting value.
  std::atomic<int64_t> now_s_{1700000000};
  std::shared_ptr<ExceptionService> exceptions_;
  std::shared_ptr<ExternalUploadService> service_;
};

TEST_F(ExternalUploadServiceTest, CustomExceptionWithStackReachesTheServiceAndLeavesTheStore) {
  StartService();
  const CustomException exception = MakeException("disk full", 0x7FF612340000ull);
  service_->RecordCustomException(exception);
  // Waits for one request and a store with neither cache files nor any other file, showing the
  // exception left the store once it was accepted.
  ASSERT_TRUE(WaitUntil([&] {
    return server_->Requests(kExceptionPath).size() == 1 && CacheFileCount(work_) == 0 &&
           veltrin_base::ListDirectoryNames(StoreDir(work_), veltrin_base::kListFiles).empty();
  }));
  std::string details;
  const Json::Value upload = Upload(server_->Requests(kExceptionPath)[0].seq, &details);
  const Json::Value& fields = upload["fields"];
  EXPECT_EQ("pc_custom_exception", fields["log_type"].asString());
  EXPECT_EQ("7777", fields["aid"].asString());
  EXPECT_EQ("1.2.3", fields["app_version"].asString());
  EXPECT_EQ("installer", fields["process_type"].asString());
  EXPECT_EQ("amd64", fields["arch"].asString());
  EXPECT_EQ("stable", fields["channel"].asString());
  EXPECT_EQ(std::to_string(exception.timestamp), fields["timestamp"].asString());
  EXPECT_EQ("upload_file_custom_exception", upload["file"]["field"].asString());
  EXPECT_EQ("text/plain", upload["file"]["content_type"].asString());

  Json::Value sent;
  ASSERT_TRUE(Json::Reader().parse(details, sent)) << details;
  const Json::Value& x = sent["exception"];
  EXPECT_EQ("disk full", x["reason"].asString());
  EXPECT_EQ("12,7", x["group_value"].asString());
  EXPECT_EQ(4242u, x["stacks"][0]["thread_id"].asUInt64());
  EXPECT_EQ(0x7FF612340010ull, x["stacks"][0]["frames"][1].asUInt64());
  EXPECT_GT(x["images"].size(), 2u);
}

// The scenario answers the first three exception requests with status 500; a retry unit of 40 ms
// makes the 5 + 10 unit waits last at least 600 ms.
TEST_F(ExternalUploadServiceTest, AnExceptionRefusedThreeTimesIsKeptForTheNextRun) {
  ASSERT_TRUE(server_->SetScenario(
      R"({"rules":[{"path":"pc_custom_exception","status":500,"times":3}]})"));
  StartService(/*retry_unit_ms=*/40);
  const auto start = std::chrono::steady_clock::now();
  service_->RecordCustomException(MakeException("refused", 1));
  // Three requests are the first try and two retries; after the third refusal the service stops
  // offering this exception in this run.
  ASSERT_TRUE(WaitUntil([&] { return server_->Requests(kExceptionPath).size() == 3; }));
  // Retries wait 5 and then 10 units.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15 * 40));
  // Not offered again in this run: the next exception is the next request, and goes.
  service_->RecordCustomException(MakeException("accepted", 2));
  // Four requests and one cache file: the accepted exception left the store and the refused one is
  // still on disk.
  ASSERT_TRUE(WaitUntil([&] { return server_->Requests(kExceptionPath).size() == 4 &&
                                   CacheFileCount(work_) == 1; }));
  std::string details;
  Upload(server_->Requests(kExceptionPath)[3].seq, &details);
  EXPECT_NE(std::string::npos, details.find("accepted"));

  // The next run sends it first.
  service_.reset();
  // A new service reads the store at creation; the scenario's three refusals are used up, so the
  // leftover goes on the fifth request.
  StartService();
  ASSERT_TRUE(WaitUntil([&] { return CacheFileCount(work_) == 0; }));
  ASSERT_EQ(5u, server_->Requests(kExceptionPath).size());
  Upload(server_->Requests(kExceptionPath)[4].seq, &details);
  EXPECT_NE(std::string::npos, details.find("refused"));
  EXPECT_TRUE(veltrin_base::ListDirectoryNames(StoreDir(work_), veltrin_base::kListFiles).empty());
}

// Runs only as the child of the test below: stores two exceptions that cannot go out, then
// waits to be killed.
TEST(ExternalUploadChild, HoldsExceptionsUntilKilled) {
  wchar_t work[MAX_PATH] = {};
  // Skipped in a normal run; only the parent test sets the variable.
  if (!::GetEnvironmentVariableW(kChildWorkVariable, work, MAX_PATH)) GTEST_SKIP();
  const FilePath work_dir{std::wstring(work)};
  TestSdkEnv sdk(7777, "https://localhost:1", work_dir.AsUTF8());
  std::shared_ptr<ExternalUploadService> service = ExternalUploadService::Create(sdk.env());
  // A unit of 600000 ms makes even the first 5-unit retry wait far longer than the child lives.
  service->SetRetryUnitForTesting(600000);
  service->Inject(std::make_shared<NetworkService>(sdk.env()),
                  std::make_shared<ExceptionService>(sdk.env()));
  service->RecordCustomException(MakeException("first", 1));
  service->RecordCustomException(MakeException("second", 2));
  ASSERT_TRUE(WaitUntil([&] { return CacheFileCount(work_dir) == 2; }));
  // Written only after both cache files exist, so the parent kills the child with the store
  // complete.
  ASSERT_TRUE(WriteTestFile(work_dir.Append(L"child_ready"), "1"));
  ::Sleep(60000);  // killed by the parent long before
}

TEST_F(ExternalUploadServiceTest, ExceptionsOfAKilledProcessGoOutAtTheNextStart) {
  TestChildProcess child("ExternalUploadChild.HoldsExceptionsUntilKilled", kChildWorkVariable,
                         work_.value());
  ASSERT_TRUE(child.started());
  // The parent waits for the marker before killing, so both exceptions are already on disk.
  ASSERT_TRUE(WaitUntil([&] { return veltrin_base::PathExists(work_.Append(L"child_ready")); }, 60));
  child.Kill();
  DWORD code = 0;
  // Confirms the killed child has exited before the store is inspected.
  ASSERT_TRUE(child.Wait(0, &code));
  ASSERT_EQ(2u, CacheFileCount(work_));
  EXPECT_TRUE(server_->Requests(kExceptionPath).empty());

  StartService();
  ASSERT_TRUE(WaitUntil([&] { return CacheFileCount(work_) == 0; }));
  const std::vector<CRecordedRequest> requests = server_->Requests(kExceptionPath);
  ASSERT_EQ(2u, requests.size());
  std::vector<std::string> reasons;
  for (const CRecordedRequest& request : requests) {
    std::string details;
    Upload(request.seq, &details);
    Json::Value sent;
    Json::Reader().parse(details, sent);
    reasons.push_back(sent["exception"]["reason"].asString());
  }
  // The next run sends them in the order the child recorded them.
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), reasons);
}

TEST_F(ExternalUploadServiceTest, RateLimitGrowsWithAnswersUpToHalfAnHourAndThenLifts) {
  TestLogCapture log;
  StartService();
  const std::string kLimit = R"({"rate_limit_message":"too many"})";
  EXPECT_FALSE(service_->IsUploadRestricted());
  // Neither an empty answer nor one that is not JSON restricts.
  EXPECT_FALSE(service_->UpdateUploadRestriction(""));
  EXPECT_FALSE(service_->UpdateUploadRestriction("not json"));
  EXPECT_TRUE(service_->UpdateUploadRestriction(kLimit));  // t = 0
  now_s_ += 100;
  // Second limit answer at t = 100; the restriction is still counted from t = 0, which the log
  // line below shows with a count of 2.
  EXPECT_TRUE(service_->UpdateUploadRestriction(kLimit));  // a feedback upload's answer
  now_s_ += 400;
  EXPECT_TRUE(service_->IsUploadRestricted());  // t = 500 < 600
  now_s_ += 101;
  // With two answers the hold lasts 600 s: at t = 500 it holds, at t = 601 it lifts and the state
  // is reset.
  EXPECT_FALSE(service_->IsUploadRestricted());  // t = 601
  EXPECT_TRUE(log.Contains("Reset file uploading states since 1700000000. last limit times: 2"));

  // An answer without a rate_limit_message does not restrict.
  EXPECT_FALSE(service_->UpdateUploadRestriction(R"({"errno":0})"));
  EXPECT_TRUE(service_->UpdateUploadRestriction(kLimit));
  // One answer after the reset gives 300 s: 299 s in it still holds, and at 300 s it lifts.
  now_s_ += 299;
  EXPECT_TRUE(service_->IsUploadRestricted());
  now_s_ += 1;
  EXPECT_FALSE(service_->IsUploadRestricted());

  EXPECT_TRUE(service_->UpdateUploadRestriction(kLimit));
  // Seven answers cap the hold at 1800 s: it holds at 1799 and lifts at 1800.
  for (int i = 0; i < 6; ++i) service_->UpdateUploadRestriction(kLimit);  // count 7
  now_s_ += 1799;
  EXPECT_TRUE(service_->IsUploadRestricted());
  now_s_ += 1;
  EXPECT_FALSE(service_->IsUploadRestricted());
}

// The C callback gets no user data, so results go to globals; the mutex is needed because the
// callback runs on the service's runner, not the test thread.
std::mutex g_files_mutex;
std::vector<std::pair<std::wstring, bool>> g_files_done;
void OnFileDone(const wchar_t* path, bool success) {
  std::lock_guard<std::mutex> hold(g_files_mutex);
  g_files_done.emplace_back(path, success);
}
size_t FilesDone() {
  std::lock_guard<std::mutex> hold(g_files_mutex);
  return g_files_done.size();
}

TEST_F(ExternalUploadServiceTest, RateLimitHoldsBackQueuedUploadsButNotFeedback) {
  ASSERT_TRUE(server_->SetScenario(
      R"({"rules":[{"path":"logcollect","times":1,"status":200,"body":"{\"rate_limit_message\":\"later\"}"}]})"));
  StartService();
  const FilePath file = dir_.path().Append(L"user.txt");
  ASSERT_TRUE(WriteTestFile(file, "user file"));
  g_files_done.clear();
  // An old caller's record of 24 bytes: interruptible, "upload" scene.
  CustomFileUploadRequest old_request = {24, &OnFileDone, file.value().c_str(), false, "ignored"};
  service_->UploadCustomFile(old_request);
  CustomFileUploadRequest request = {sizeof(CustomFileUploadRequest), &OnFileDone,
                                     file.value().c_str(), true, "upload"};
  // These eight queue behind the first and are refused without being sent, because the first
  // answer set the limit.
  for (int i = 0; i < 8; ++i) service_->UploadCustomFile(request);
  request.scene = "feedback";
  // Both feedback uploads go out despite the limit, making three requests in all.
  service_->UploadCustomFile(request);
  service_->UploadCustomFile(request);
  // Eleven callbacks: the old request, eight refused and two feedback.
  ASSERT_TRUE(WaitUntil([] { return FilesDone() == 11; }));

  const std::vector<CRecordedRequest> sent = server_->Requests(kLogCollectPath);
  ASSERT_EQ(3u, sent.size());
  // The first answer came from the scenario, so only the raw request shows its scene.
  EXPECT_NE(std::string::npos, sent[0].body.find("scene=\"upload\""));
  EXPECT_EQ("txt", Upload(sent[1].seq)["file"]["attributes"]["logtype"].asString());
  EXPECT_EQ("feedback", Upload(sent[1].seq)["file"]["attributes"]["scene"].asString());
  std::lock_guard<std::mutex> hold(g_files_mutex);
  // The first upload also fails even though its answer had status 200, because that answer carried
  // the limit; index 0 is the old caller's request, since uploads run one at a time in order.
  for (size_t i = 0; i < 9; ++i) EXPECT_FALSE(g_files_done[i].second) << i;
  EXPECT_TRUE(g_files_done[9].second);
  EXPECT_TRUE(g_files_done[10].second);
  EXPECT_EQ(file.value(), g_files_done[0].first);
}

TEST_F(ExternalUploadServiceTest, TrskLogsWrittenThroughTheSinkArriveAndDecode) {
  ASSERT_TRUE(OpenSdkTrsk(work_.value(), L"installer", "1.2.3", nullptr, false, true, 100, 14));
  veltrin_base::SetTrskOpen(true);
  // This warning line is searched for later in the decoded uploads.
  veltrin_base::VeltrinLog(veltrin_base::kVltWarning, "vlt_test", "line for the service %d", 77);
  StartService();
  exceptions_->EnableTrskUploadOnCrash();
  // The exception service takes the trsk root and process name from what OpenSdkTrsk was given.
  EXPECT_EQ(work_.Append(L"trsk"), exceptions_->trsk_root());
  EXPECT_EQ("installer", exceptions_->trsk_process());
  std::atomic<bool> done{false};
  bool success = false;
  int total = -1;
  int uploaded = -1;
  std::string reason = "unset";
  // Real time, not the fixture's clock: the window from an hour before to a minute after covers
  // the line just written.
  const int64_t now = UnixSeconds();
  service_->UploadTrskFiles(now - 3600, now + 60, "feedback", nullptr,
                            [&](bool ok, int t, int u, const std::string& r) {
                              success = ok;
                              total = t;
                              uploaded = u;
                              reason = r;
                              done = true;
                            },
                            nullptr);
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  // Trsk logging is switched off only after the upload callback has run.
  veltrin_base::SetTrskOpen(false);
  EXPECT_TRUE(success) << reason;
  EXPECT_EQ("", reason);
  EXPECT_GE(total, 1);
  EXPECT_EQ(total, uploaded);

  const trsk::CTrskDecoder decoder = SdkLogDecoder();
  bool found = false;
  const std::vector<CRecordedRequest> sent = server_->Requests(kLogCollectPath);
  // One request per file counted in total.
  ASSERT_EQ(static_cast<size_t>(total), sent.size());
  for (const CRecordedRequest& request : sent) {
    std::string bytes;
    const Json::Value upload = Upload(request.seq, &bytes);
    EXPECT_EQ("trsk", upload["file"]["attributes"]["logtype"].asString());
    EXPECT_EQ("feedback", upload["file"]["attributes"]["scene"].asString());
    EXPECT_NE("0", upload["file"]["attributes"]["start_time"].asString());
    std::vector<trsk::DecodedRecord> records;
    std::string error;
    ASSERT_TRUE(decoder.DecodeLog(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  &records, &error))
        << error;
    for (const auto& record : records) {
      for (const std::string& line : record.lines) {
        if (line.find("line for the service 77") != std::string::npos) found = true;
      }
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ExternalUploadServiceTest, CrashDumpWithoutCrashTimeSendsNoTrskFiles) {
  TestLogCapture log;
  StartService();
  exceptions_->EnableTrskUploadOnCrash();
  const FilePath dump = dir_.path().Append(L"crash.dmp");
  ASSERT_TRUE(WriteTestFile(dump, "MDMP"));
  std::atomic<int> result{-1};
  // Only the scene is set; leaving the crash time empty is the case under test.
  CrashInfo crash;
  crash.scene = "s";
  service_->UploadCrashFile(dump.AsUTF8(), crash,
                            [&](const std::string&, bool ok) { result = ok ? 1 : 0; });
  ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
  // The dump itself is sent with success; only the trsk follow-up for the 15 minutes before the
  // crash is refused.
  EXPECT_EQ(1, result.load());
  ASSERT_TRUE(WaitUntil([&] {
    return log.Contains("Fail to upload crash trsk files since crashtime is incorrect!");
  }));
  // Exactly one crash request, and no logcollect request below, show no trsk files followed the
  // dump.
  const std::vector<CRecordedRequest> crashes = server_->Requests("/monitor_pc/collect/file/pc_crash");
  ASSERT_EQ(1u, crashes.size());
  // Values the caller left empty come from the instance.
  const Json::Value fields = Upload(crashes[0].seq)["fields"];
  EXPECT_EQ("installer", fields["process_type"].asString());
  EXPECT_EQ("1.2.3", fields["app_version"].asString());
  EXPECT_EQ("s", fields["scene"].asString());
  EXPECT_TRUE(server_->Requests(kLogCollectPath).empty());
}

// The application may drop the service while one of its tasks runs: the task then holds
// the last reference, and the service ends on its own runner without joining it. The
// upload queued behind never runs; its caller hears of the failure once.
TEST_F(ExternalUploadServiceTest, ReleasedWhileItsTaskRunsTheServiceEndsOnItsRunner) {
  TestLogCapture log;
  StartService();
  const FilePath file = dir_.path().Append(L"user.txt");
  ASSERT_TRUE(WriteTestFile(file, "user file"));
  std::atomic<bool> in_callback{false};
  std::atomic<bool> released{false};
  // This callback blocks the runner until released is set, so the second upload stays queued
  // behind it.
  service_->UploadCustomFile(file.value(), [&](bool) {
    in_callback = true;
    WaitUntil([&] { return released.load(); });
  });
  std::atomic<int> dropped_successes{0};
  std::atomic<int> dropped_calls{0};
  service_->UploadCustomFile(file.value(), [&](bool ok) {
    dropped_successes += ok ? 1 : 0;
    ++dropped_calls;
  });
  ASSERT_TRUE(WaitUntil([&] { return in_callback.load(); }));
  // While the callback runs, the running task is left holding the last reference to the service.
  service_.reset();
  released = true;
  // The destructor's log line shows the service ended on its runner after the callback returned.
  EXPECT_TRUE(WaitUntil([&] { return log.Contains("~ExternalUploadService ends"); }));
  EXPECT_EQ(1u, server_->Requests(kLogCollectPath).size());
  // The queued upload never ran, and its caller was told of the failure exactly once.
  EXPECT_EQ(1, dropped_calls.load());
  EXPECT_EQ(0, dropped_successes.load());
}

}  // namespace
}  // namespace veltrin
