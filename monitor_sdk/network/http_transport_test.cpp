// The SDK's HTTP client against the loopback monitoring stand-in: what goes on the wire,
// how each kind of failure comes back, and the process-wide cancel.
#include "monitor_sdk/network/http_transport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "monitor_sdk/base/gzip.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin_base {
namespace {

class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(dir_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor"));
    ResumeNetworkRequests();
  }
  void TearDown() override {
    SetCommonRequestFields(CommonRequestFields());
    ResumeNetworkRequests();
  }
  std::string Url(const std::string& path) const {
    return "https://localhost:" + std::to_string(server_->port()) + path;
  }
  Json::Value Upload(int seq) const {
    std::string text;
    CTestServer::ReadAll(server_->Join(L"monitor\\uploads\\" + std::wstring(6 - std::to_wstring(seq).size(), L'0') +
                                       std::to_wstring(seq) + L".json"),
                         &text);
    Json::Value root;
    Json::Reader().parse(text, root);
    return root;
  }

  veltrin::TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
};

TEST_F(HttpTransportTest, RawPostCarriesGzipHeadersCommonFieldsAndNoFragment) {
  CommonRequestFields fields;
  fields.query["k"] = "v";
  fields.cookies["a"] = "1";
  fields.cookies["b"] = "2";
  fields.headers["X-Extra"] = "yes";
  SetCommonRequestFields(fields);
  const std::string body = GzipCompress("{\"data\":[{\"n\":1}],\"header\":{}}");
  HttpResponse response = PostRawBody(Url("/monitor_pc/collect/api/pc_log?aid=7#frag"), true, body,
                                      "application/octet-stream", static_cast<uint32_t>(body.size()));
  EXPECT_EQ(204, response.status_code);
  EXPECT_EQ("", response.error_message);
  auto requests = server_->Requests("/monitor_pc/collect/api/pc_log");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("aid=7&k=v", requests[0].query);
  EXPECT_EQ(body, requests[0].body);
  Json::Value headers;
  ASSERT_TRUE(Json::Reader().parse(requests[0].headers_json, headers));
  EXPECT_EQ("application/octet-stream", headers["Content-Type"].asString());
  EXPECT_EQ("gzip ", headers["Content-Encoding"].asString());  // the blank is part of the line
  EXPECT_EQ("a=1; b=2", headers["Cookie"].asString());
  EXPECT_EQ("yes", headers["X-Extra"].asString());
  EXPECT_EQ("Veltrin-Native-Net2022", headers["User-Agent"].asString());
}

TEST_F(HttpTransportTest, FailuresComeBackAsStatusAndFirstErrorOnly) {
  const std::string body = GzipCompress("{\"data\":[],\"header\":{}}");
  const uint32_t length = static_cast<uint32_t>(body.size());
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","times":1,"status":500,"body":"busy"},
      {"path":"pc_log","times":1,"drop":true},
      {"path":"text","status":200,"body":"ab\u0000cd"}]})"));
  HttpResponse failed = PostRawBody(Url("/monitor_pc/collect/api/pc_log"), true, body, "application/octet-stream", length);
  EXPECT_EQ(500, failed.status_code);
  EXPECT_EQ("busy", failed.body);
  HttpResponse dropped = PostRawBody(Url("/monitor_pc/collect/api/pc_log"), true, body, "application/octet-stream", length);
  EXPECT_EQ(0, dropped.status_code);
  EXPECT_EQ(0u, dropped.error_message.find("Failed to receive response. Last Error Code:"))
      << dropped.error_message;

  // GET bodies are text: a piece ends at its first zero byte; a 404 still gives its body.
  HttpResponse text = SendHttpRequest(Url("/text"), true);
  EXPECT_EQ(200, text.status_code);
  EXPECT_EQ("ab", text.body);
  HttpResponse missing = SendHttpRequest(Url("/nowhere"), false);
  EXPECT_EQ(404, missing.status_code);
  EXPECT_EQ("no such endpoint", missing.body);

  // Nothing listens on this port: the send fails and its error is the one kept.
  HttpResponse refused = PostRawBody("https://localhost:1/x", false, body, "application/octet-stream", length);
  EXPECT_EQ(0, refused.status_code);
  EXPECT_EQ(0u, refused.error_message.find("Failed to Send Request. Last Error Code:")) << refused.error_message;
}

TEST_F(HttpTransportTest, CancelRefusesEveryRequestUntilResumed) {
  CancelInterruptibleUploads();
  EXPECT_FALSE(IsNetworkRunning());
  HttpResponse get = SendHttpRequest(Url("/__stand_in/health"), false);
  EXPECT_EQ(0, get.status_code);
  EXPECT_EQ("", get.body);
  EXPECT_EQ(0, PostRawBody(Url("/x"), false, "abc", "text/plain", 3).status_code);
  veltrin::FormDataProvider provider;
  ASSERT_TRUE(provider.Build());
  EXPECT_EQ(0, UploadMultipartForm(Url("/monitor/collect/c/logcollect"), false, &provider).status_code);
  EXPECT_TRUE(server_->Requests().empty());

  ResumeNetworkRequests();
  EXPECT_EQ(200, SendHttpRequest(Url("/__stand_in/health"), false).status_code);
}

TEST_F(HttpTransportTest, MultipartBodyArrivesWholeParsedAndCutAtItsAnnouncedSize) {
  const veltrin_base::FilePath path = dir_.path().Append(L"big.log");
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31) >> 3);
  ASSERT_TRUE(veltrin::WriteTestFile(path, bytes));
  veltrin::FormDataProvider provider;
  provider.SetFields(veltrin::WriteFormTextParts(std::map<std::string, std::string>{{"aid", "7777"}, {"empty", ""}}));
  provider.AddFilePart(path.value(), "text/plain", "file", {{"scene", "s"}, {"logtype", "trsk"}});
  ASSERT_TRUE(provider.Build());
  {
    // A live log grows after the body announced its size; the growth is not sent.
    HANDLE file = ::CreateFileW(path.value().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ::WriteFile(file, "grown", 5, &written, nullptr);
    ::CloseHandle(file);
  }
  HttpResponse response = UploadMultipartForm(Url("/monitor/collect/c/logcollect"), true, &provider);
  ASSERT_EQ(200, response.status_code) << response.body;

  auto requests = server_->Requests("/monitor/collect/c/logcollect");
  ASSERT_EQ(1u, requests.size());
  Json::Value headers;
  Json::Reader().parse(requests[0].headers_json, headers);
  EXPECT_EQ("multipart/form-data; boundary=10bVoEuLnTdRaIrNy24", headers["Content-Type"].asString());
  Json::Value upload = Upload(requests[0].seq);
  ASSERT_FALSE(upload.isMember("error")) << upload["error"].asString();
  EXPECT_EQ("7777", upload["fields"]["aid"].asString());
  EXPECT_EQ(" ", upload["fields"]["empty"].asString());
  EXPECT_EQ("big.log", upload["file"]["filename"].asString());
  EXPECT_EQ("trsk", upload["file"]["attributes"]["logtype"].asString());
  std::string stored;
  ASSERT_TRUE(CTestServer::ReadAll(server_->Join(L"monitor\\uploads\\" +
                                                 veltrin_base::Utf8ToUtf16(upload["file"]["stored"].asString())),
                                   &stored));
  EXPECT_EQ(bytes, stored);
}

TEST(HttpTransportPiecesTest, ChunkFramingAndCommonQuery) {
  EXPECT_EQ("1a\r\n" + std::string(26, 'x') + "\r\n", FrameChunk(std::string(26, 'x').data(), 26));
  EXPECT_EQ("8000\r\n", FrameChunk(std::string(32768, 'x').data(), 32768).substr(0, 6));
  EXPECT_EQ("0\r\n\r\n", FrameChunk(nullptr, 0));

  EXPECT_EQ("https://h/p", AppendCommonQuery("https://h/p", {}));
  EXPECT_EQ("https://h/p?k=v&m=w", AppendCommonQuery("https://h/p", {{"m", "w"}, {"k", "v"}}));
  EXPECT_EQ("https://h/p?x=1&k=v", AppendCommonQuery("https://h/p?x=1", {{"k", "v"}}));
  EXPECT_EQ("https://h/p?x=1&k=v#frag", AppendCommonQuery("https://h/p?x=1#frag", {{"k", "v"}}));
  EXPECT_EQ(L"/p?x=1", ObjectNameOf(L"/p", L"?x=1#frag"));
  EXPECT_EQ("", BuildCommonHeaderBlock(CommonRequestFields()));
}

}  // namespace
}  // namespace veltrin_base
