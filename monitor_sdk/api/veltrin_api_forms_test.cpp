// The public API's file, trsk, cloud-message and process-state operations, each form from
// the handle to what reaches the monitoring stand-in. A program of its own: the trsk log
// opens once per process.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/network/external_upload_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/testing/trsk_log_lines.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

// Shared by every completion callback below. The tests compare them with snapshots taken before
// each call, and SetUp zeroes them for each test.
std::atomic<int> g_done{0};
std::atomic<int> g_succeeded{0};

// Each callback type counts one completion and, on success, one success, for the callback and
// request forms of the API.
struct DumpCallback : VeltrinWrapperBase::UploadCrashDumpCallback {
  void OnComplete(bool success) override {
    g_succeeded += success ? 1 : 0;
    ++g_done;
  }
};
struct FileCallback : VeltrinWrapperBase::UploadFileCallback {
  void OnComplete(bool success) override {
    g_succeeded += success ? 1 : 0;
    ++g_done;
  }
};
struct CrashRequest : VeltrinWrapperBase::CrashUploadRequest {
  void OnComplete(const char*, bool success) override {
    g_succeeded += success ? 1 : 0;
    ++g_done;
  }
};
// Function-pointer forms of the same counting, for the custom-file request and the trsk upload.
void OnFileRequestDone(const wchar_t*, bool success) {
  g_succeeded += success ? 1 : 0;
  ++g_done;
}
void OnTrskDone(bool success, int, int, const char*) {
  g_succeeded += success ? 1 : 0;
  ++g_done;
}

class VeltrinApiFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(temp_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
    handle_ = InitTestHandle(*server_, temp_.path().Append(L"work"));
    // Zeroed after InitTestHandle, since these globals outlive each test.
    g_done = 0;
    g_succeeded = 0;
  }
  void TearDown() override { ReleaseVeltrinWrapper(handle_); }

  // A file of the test holding text, as UTF-8 path.
  std::string File(const char* name, const std::string& text) {
    // The name becomes UTF-16 for the path, and the path is returned as UTF-8, the form the API's
    // char* calls take.
    const FilePath path = temp_.path().Append(veltrin_base::Utf8ToUtf16(name));
    WriteTestFile(path, text);
    return path.AsUTF8();
  }
  // Requests that arrived on path carrying text in their body.
  size_t Carrying(const std::string& path, const std::string& text) {
    // Counts requests, not occurrences, so a request carrying the text twice still counts once.
    size_t count = 0;
    for (const CRecordedRequest& request : server_->Requests(path)) {
      count += request.body.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  TestTempDir temp_;
  std::unique_ptr<CTestServer> server_;
  VeltrinWrapper* handle_ = nullptr;
};

TEST_F(VeltrinApiFormsTest, EveryFileUploadFormSendsItsFileAndReportsTheOutcome) {
  const char kCrash[] = "/monitor_pc/collect/file/pc_crash";
  const char kJank[] = "/monitor_pc/collect/file/pc_jank";
  const char kCollect[] = "/monitor/collect/c/logcollect";
  DumpCallback dump_callback;
  FileCallback file_callback;
  std::wstring custom_path;
  struct Form {
    const char* name;
    const char* path;  // where its file arrives; null when nothing may be sent
    bool reports;      // a completion is called
    bool succeeds;
    std::function<void(const std::string& file)> call;
  };
  // Rows 0 to 5 get a real file. Rows 6 to 10 pass no path and must send nothing, which the check
  // after the main loop verifies.
  const std::vector<Form> forms = {
      {"crash, callback form", kCrash, true, true,
       [&](const std::string& file) { UploadCrashDumpFile(handle_, file.c_str(), 1700000000, &dump_callback); }},
      {"crash, callback form without callback", kCrash, false, true,
       [&](const std::string& file) { UploadCrashDumpFile(handle_, file.c_str(), 1700000000, nullptr); }},
      {"crash, request form", kCrash, true, true,
       [&](const std::string& file) {
         CrashRequest* request = new CrashRequest;  // deletes itself once ended
         request->dump_path = file.c_str();
         request->crash_time = 1700000000;
         request->scene = "api";
         UploadCrashDumpFile(handle_, request);
       }},
      {"jank", kJank, false, true,
       [&](const std::string& file) {
         JankUploadRequest request;
         request.file_path = file.c_str();
         request.time = 1700000000;
         request.thread_name = "ui";
         UploadJankFile(handle_, request);
       }},
      {"custom file, callback form", kCollect, true, true,
       [&](const std::string& file) { UploadCustomFile(handle_, file.c_str(), &file_callback); }},
      {"custom file, request form", kCollect, true, true,
       [&](const std::string& file) {
         custom_path = veltrin_base::Utf8ToUtf16(file);
         // custom_path lives in the test's scope, so the pointer put in the request stays valid
         // after the lambda returns.
         CustomFileUploadRequest request = {sizeof(CustomFileUploadRequest), &OnFileRequestDone,
                                            custom_path.c_str(), true, "api"};
         UploadCustomFile(handle_, &request);
       }},
      {"crash, callback form, no path", nullptr, true, false,
       [&](const std::string&) { UploadCrashDumpFile(handle_, nullptr, 1700000000, &dump_callback); }},
      {"crash, request form, no path", nullptr, true, false,
       [&](const std::string&) {
         CrashRequest* request = new CrashRequest;
         request->crash_time = 1700000000;
         UploadCrashDumpFile(handle_, request);
       }},
      {"custom file, callback form, no path", nullptr, true, false,
       [&](const std::string&) { UploadCustomFile(handle_, nullptr, &file_callback); }},
      {"custom file, request form, no path", nullptr, true, false,
       [&](const std::string&) {
         CustomFileUploadRequest request = {sizeof(CustomFileUploadRequest), &OnFileRequestDone,
                                            nullptr, true, "api"};
         UploadCustomFile(handle_, &request);
       }},
      {"jank, no path", nullptr, false, false,
       [&](const std::string&) { UploadJankFile(handle_, JankUploadRequest()); }},
  };
  int row = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // The content takes the row before the increment and the file name takes it after, so the
    // first form writes "file of row 0 ..." into "dump 1.dmp". Every content differs, so each
    // Carrying count belongs to one form.
    const std::string content = "file of row " + std::to_string(row++) + " \xE6\x97\xA5";
    const std::string file = File(("dump " + std::to_string(row) + ".dmp").c_str(), content);
    // Snapshots taken before the call: a reporting form must raise g_done by exactly one, and
    // raise g_succeeded by one only if it succeeds.
    const int done = g_done, succeeded = g_succeeded;
    form.call(file);
    if (form.path) {
      EXPECT_TRUE(WaitUntil([&] { return Carrying(form.path, content) == 1; }));
    }
    if (form.reports) {
      ASSERT_TRUE(WaitUntil([&] { return g_done == done + 1; }));
      EXPECT_EQ(succeeded + (form.succeeds ? 1 : 0), g_succeeded.load());
    }
  }
  // Nothing carried the files of the refused forms.
  for (int refused = 6; refused < row; ++refused) {
    // After the loop row is 11, so rows 6 to 10, the five null-path forms, are checked. The
    // trailing space stops a shorter row number from matching inside a longer one, as "row 1"
    // would inside "row 10".
    EXPECT_EQ(0u, Carrying("", "file of row " + std::to_string(refused) + " ")) << refused;
  }
}

TEST_F(VeltrinApiFormsTest, TrskLinesOfEveryFormReachTheLogAndItsUpload) {
  const FilePath dir = temp_.path().Append(L"trsk \u00eb");
  TestLogCapture log;
  // A null directory is expected to be refused with a log line before the valid config is tried.
  InitTrsk(handle_, nullptr, "app");
  EXPECT_TRUE(log.Contains("trsk dir is null or process_name is null"));
  TrskInitConfig config;
  const std::string dir_text = dir.AsUTF8();
  config.database_dir = dir_text.c_str();
  config.process_name = "app";
  config.max_size = 5;
  InitTrsk(handle_, config);
  // Fields left unset in config appear in the expected line as lock_guard 1 and expire_days 14,
  // next to the given max_size of 5.
  EXPECT_TRUE(log.Contains("Init trsk with config: database:" + dir_text + ". process_name: app. "
                           "lock_guard: 1. max_size: 5 MB. expire_days: 14."));
  WriteTrskLine(handle_, "api", "line at info");
  WriteTrskLine(handle_, 4, "api", "line at error");
  // A null tag is expected to drop the line, as the find below checks; the line with null text at
  // level 2 is not checked at all.
  WriteTrskLine(handle_, nullptr, "line without tag");
  WriteTrskLine(handle_, 2, "api", nullptr);
  // Flushed before the file under trsk/log is decoded, so the lines written above can be looked
  // for.
  FlushTrsk();

  const std::vector<std::string> lines = DecodeLogLines(dir.Append(L"trsk").Append(L"log"));
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(std::string::npos, all.find("line at info")) << all;
  EXPECT_NE(std::string::npos, all.find("line at error")) << all;
  EXPECT_EQ(std::string::npos, all.find("line without tag")) << all;

  // The range 0 to INT_MAX takes in every trsk file; OnTrskDone raises g_done once, and raises
  // g_succeeded on success.
  UploadTrskFiles(handle_, 0, INT_MAX, &OnTrskDone);
  ASSERT_TRUE(WaitUntil([] { return g_done == 1; }));
  EXPECT_EQ(1, g_succeeded.load());
  EXPECT_FALSE(server_->Requests("/monitor/collect/c/logcollect").empty());
}

TEST_F(VeltrinApiFormsTest, LaunchExitAndCloudMessagesReachTheService) {
  ReportLaunch(handle_);
  // Waiting for the first arrival before ReportExit lets the comparison below check the order:
  // launch before exit.
  ASSERT_TRUE(WaitUntil([&] { return ArrivedLogTypes(*server_, "7777").size() == 1; }));
  ReportExit(handle_);
  ASSERT_TRUE(WaitUntil([&] { return ArrivedLogTypes(*server_, "7777").size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"launch", "exit"}), ArrivedLogTypes(*server_, "7777"));

  // The first poll's query must carry the device id and app version checked below.
  OpenCloudMessage(handle_, 1000);
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor/collect/c/cloudcontrol/get").empty(); }));
  const CRecordedRequest poll = server_->Requests("/monitor/collect/c/cloudcontrol/get")[0];
  EXPECT_NE(std::string::npos, poll.query.find("device_id=0123456789abcdef0123456789abcdef")) << poll.query;
  EXPECT_NE(std::string::npos, poll.query.find("app_version=1.33.7")) << poll.query;
}

}  // namespace
}  // namespace veltrin
