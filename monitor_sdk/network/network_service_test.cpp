// The network service against the monitoring stand-in: each kind of send on the wire,
// what comes back to the caller, and the sends that must not happen.
#include "monitor_sdk/network/network_service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "monitor_sdk/base/gzip.h"
#include "monitor_sdk/network/external_uploaders.h"
#include "monitor_sdk/network/form_field_sets.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

// Stands in for the application's record uploader. It copies every argument of the last call and
// answers 204 with no response text, which the service must turn into an empty body.
class RecordingUploader : public ExternalRecordUploader {
 public:
  ExternalUploadResult Upload(const char* url, const char* body, uint64_t body_length,
                              const char* content_type, const char* content_encoding) override {
    url_ = url;
    // Copies by length rather than up to a terminator, because the gzip body can contain zero
    // bytes.
    body_.assign(body, static_cast<size_t>(body_length));
    content_type_ = content_type;
    encoding_ = content_encoding;
    return ExternalUploadResult{204, nullptr};
  }
  std::string url_, body_, content_type_, encoding_;
};

class NetworkServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own server and work directories under a fresh temporary dir, and an SDK
    // env with aid 7777 aimed at the server's port.
    server_.reset(new CTestServer(dir_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor"));
    host_ = "https://localhost:" + std::to_string(server_->port());
    sdk_.reset(new TestSdkEnv(7777, host_, dir_.path().Append(L"work").AsUTF8()));
  }
  // Reads what the server saved for request number seq. The number is zero-padded to six digits,
  // so seq 42 reads uploads\000042.json.
  Json::Value Upload(int seq) const {
    std::wstring name = std::to_wstring(seq);
    name = std::wstring(6 - name.size(), L'0') + name;
    std::string text;
    CTestServer::ReadAll(server_->Join(L"monitor\\uploads\\" + name + L".json"), &text);
    Json::Value root;
    Json::Reader().parse(text, root);
    return root;
  }
  // Writes the bytes to name under the temp dir and returns the full path. A failed write fails
  // the test but still returns the path.
  std::wstring MakeFile(const std::wstring& name, const std::string& bytes) {
    const veltrin_base::FilePath path = dir_.path().Append(name);
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path.value();
  }

  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::string host_;
  std::unique_ptr<TestSdkEnv> sdk_;
};

TEST_F(NetworkServiceTest, RecordsGoAsRawGzipPostOrToTheApplicationsUploader) {
  auto network = std::make_shared<NetworkService>(sdk_->env());
  const std::string body = veltrin_base::GzipCompress("{\"data\":[{\"id\":1}],\"header\":{}}");
  const std::string url = sdk_->global()->GetRecordUrl() + "?aid=7777";
  // With no external uploader, the gzip body is posted raw to the record endpoint and the server
  // answers 204.
  veltrin_base::HttpResponse response =
      network->UploadRecords(url, body, "application/octet-stream", static_cast<uint32_t>(body.size()));
  EXPECT_EQ(204, response.status_code);
  ASSERT_EQ(1u, server_->Requests("/monitor_pc/collect/api/pc_log").size());

  RecordingUploader uploader;
  // A second env over the same work dir, this time with the recording uploader. The service flags
  // it at construction and must then bypass the server, so the request count stays at one.
  TestSdkEnv external(7777, host_, dir_.path().Append(L"work").AsUTF8(), nullptr, &uploader);
  NetworkService routed(external.env());
  EXPECT_EQ(NetworkService::kExternalRecordUploader, routed.flags());
  response = routed.UploadRecords(url, body, "application/octet-stream", static_cast<uint32_t>(body.size()));
  EXPECT_EQ(204, response.status_code);
  EXPECT_EQ("", response.body);
  EXPECT_EQ(body, uploader.body_);
  EXPECT_EQ("gzip", uploader.encoding_);
  EXPECT_EQ(url, uploader.url_);
  EXPECT_EQ(1u, server_->Requests("/monitor_pc/collect/api/pc_log").size());
}

TEST_F(NetworkServiceTest, TrskFilesGoOneByOneAndOneFailureDoesNotStopTheRest) {
  // Two names carry a start time, one of them a hot file. The third has none, so its start_time
  // should arrive as "0".
  const std::vector<std::wstring> files = {
      MakeFile(L"2024_05_01_1714550400000__app__default.trsk.hot", std::string(5000, 'a')),
      MakeFile(L"2024_05_01_1714550500000__app__default.trsk", "second"),
      MakeFile(L"nodate.trsk", "third")};
  // The server accepts the first logcollect request and drops the second. The second file
  // therefore fails while the first and third succeed: two uploaded, an error message, and a last
  // response from the third.
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"logcollect","times":1},
      {"path":"logcollect","times":1,"drop":true}]})"));
  auto network = std::make_shared<NetworkService>(sdk_->env());
  int uploaded = 0;
  std::string error, last;
  EXPECT_FALSE(network->UploadTrskFiles(sdk_->global()->GetLogCollectUrl(),
                                        BuildFileCommonFormBody(*sdk_->env()), "", "trsk", "manual",
                                        files, true, &uploaded, &error, &last));
  EXPECT_EQ(2, uploaded);
  // The dropped connection shows up as the transport's receive-failure text, which must begin the
  // error string.
  EXPECT_EQ(0u, error.find("Failed to receive response. Last Error Code:")) << error;
  EXPECT_NE(std::string::npos, last.find("success"));

  auto requests = server_->Requests("/monitor/collect/c/logcollect");
  // All three files were tried even though the second one failed.
  ASSERT_EQ(3u, requests.size());
  Json::Value first = Upload(requests[0].seq);
  ASSERT_FALSE(first.isMember("error")) << first["error"].asString();
  EXPECT_EQ("7777", first["fields"]["aid"].asString());
  EXPECT_EQ("pc", first["fields"]["os"].asString());
  const Json::Value& attributes = first["file"]["attributes"];
  EXPECT_EQ("1714550400000", attributes["start_time"].asString());
  EXPECT_EQ("5000", attributes["source_file_size"].asString());
  // end_time is the file's write time in milliseconds, so it must be far above a value counted in
  // seconds.
  EXPECT_GT(std::stoll(attributes["end_time"].asString()), 1600000000000ll);
  EXPECT_FALSE(attributes.isMember("filetype"));  // empty: left out
  EXPECT_EQ("trsk", attributes["logtype"].asString());
  EXPECT_EQ(5000, first["file"]["size"].asInt());
  EXPECT_EQ("0", Upload(requests[2].seq)["file"]["attributes"]["start_time"].asString());

  // An empty file list returns false without sending anything.
  EXPECT_FALSE(network->UploadTrskFiles(sdk_->global()->GetLogCollectUrl(), "", "", "", "", {}, true,
                                        &uploaded, &error, &last));
}

TEST_F(NetworkServiceTest, FileFormsAndTheirAnswers) {
  auto network = std::make_shared<NetworkService>(sdk_->env());
  std::string body;
  EXPECT_TRUE(network->UploadCustomFile(sdk_->global()->GetLogCollectUrl(),
                                        MakeFile(L"notes.txt", "hello"), "feedback", true, &body));
  EXPECT_NE(std::string::npos, body.find("success"));
  EXPECT_TRUE(network->UploadCloudMessageStatus(sdk_->global()->GetLogCollectUrl(),
                                                {{"status", "done"}, {"msg", ""}}, true));
  CrashInfo crash;
  crash.crash_time = 99;
  EXPECT_TRUE(network->UploadCrash(sdk_->global()->GetCrashUploadUrl(), crash,
                                   MakeFile(L"crash.dmp", std::string(70000, 'd')), true));
  // A dump that does not exist sends nothing.
  EXPECT_FALSE(network->UploadCrash(sdk_->global()->GetCrashUploadUrl(), crash,
                                    dir_.path().Append(L"absent.dmp").value(), true));
  // The absent dump sent nothing, so four calls give three requests.
  EXPECT_EQ(3u, server_->Requests().size());

  auto requests = server_->Requests();
  Json::Value file = Upload(requests[0].seq);
  EXPECT_EQ("feedback", file["file"]["attributes"]["scene"].asString());
  EXPECT_EQ("txt", file["file"]["attributes"]["logtype"].asString());
  Json::Value status = Upload(requests[1].seq);
  // An empty msg arrives as a single space, and a fields-only form carries no file part.
  EXPECT_EQ(" ", status["fields"]["msg"].asString());
  EXPECT_FALSE(status.isMember("file"));
  Json::Value dump = Upload(requests[2].seq);
  ASSERT_FALSE(dump.isMember("error")) << dump["error"].asString();
  EXPECT_EQ("upload_file_minidump", dump["file"]["field"].asString());
  EXPECT_EQ("multipart/form-data", dump["file"]["content_type"].asString());
  // crash_time shows up as the timestamp field of the crash form.
  EXPECT_EQ("99", dump["fields"]["timestamp"].asString());
  EXPECT_EQ(70000, dump["file"]["size"].asInt());

  // Only the body of a GET reaches the caller, whatever its status.
  EXPECT_EQ("no such endpoint", network->SendRequest(host_ + "/nowhere"));
  // Once the global env is removed, both a GET and a record upload return empty results without
  // reaching the server.
  sdk_->RemoveGlobal();
  EXPECT_EQ("", network->SendRequest(host_ + "/nowhere"));
  EXPECT_EQ(0, network->UploadRecords(host_ + "/x", "b", "t", 1).status_code);
}

// Instances of a process come and go independently: a service that goes, or cancels,
// ends its own requests only.
TEST_F(NetworkServiceTest, CancellingOrDestroyingAServiceStopsItsOwnRequestsOnly) {
  NetworkService kept(sdk_->env());
  NetworkService cancelled(sdk_->env());
  { NetworkService gone(sdk_->env()); }
  cancelled.CancelInterruptibleUploads();
  EXPECT_EQ("", cancelled.SendRequest(host_ + "/nowhere"));
  EXPECT_EQ(0, cancelled.UploadRecords(host_ + "/x", "b", "t", 1).status_code);
  EXPECT_EQ("no such endpoint", kept.SendRequest(host_ + "/nowhere"));
  // A transport call made outside any service is not affected either.
  EXPECT_EQ("no such endpoint", veltrin_base::SendHttpRequest(host_ + "/nowhere", false).body);
}

}  // namespace
}  // namespace veltrin
