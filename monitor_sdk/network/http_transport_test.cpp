// The SDK's HTTP client against the loopback monitoring stand-in: what goes on the wire,
// how each kind of failure comes back, and the process-wide cancel.
#include "monitor_sdk/network/http_transport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <thread>

#include "monitor_sdk/base/gzip.h"
#include "monitor_sdk/network/form_data_provider.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin_base {
extern std::atomic<int> g_probe_states;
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

// A sender that goes ends its request on the wire at once, where the host holds it, even
// one sent as not interruptible, and its request waiting behind it gives up too. WinHTTP
// alone would wait out its time-outs (30 s and more).
TEST_F(HttpTransportTest, ASendersCancelEndsItsRequestsWhereverTheHostHoldsThem) {
  struct Case {
    const char* name;
    const char* scenario;
    bool post;
    bool tls_silent;
  };
  // The TLS case first: later ones may go on a connection WinHTTP keeps from an earlier.
  const Case cases[] = {
      {"GET, TLS never started", R"({"handshake":"never"})", false, true},
      {"GET, never answered", R"({"rules":[{"never_answer":true}]})", false, false},
      {"raw POST, never answered", R"({"rules":[{"never_answer":true}]})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->SetScenario(c.scenario));
    std::atomic<bool> cancelled{false};
    auto send = [&] {
      return c.post ? PostRawBody(Url("/monitor_pc/collect/api/pc_log"), false, "abc",
                                  "application/octet-stream", 3, &cancelled)
                    : SendHttpRequest(Url("/monitor_pc/settings/get"), false, &cancelled);
    };
    const size_t arrived = server_->Requests("/monitor_pc").size();
    HttpResponse first;
    HttpResponse second;
    std::thread on_wire([&] { first = send(); });
    // The host holds the first; the second waits for its turn.
    if (c.tls_silent) {
      ::Sleep(1000);
    } else {
      ASSERT_TRUE(veltrin::WaitUntil([&] { return server_->Requests("/monitor_pc").size() > arrived; }));
    }
    const size_t held = server_->Requests("/monitor_pc").size();
    std::thread waiting([&] { second = send(); });
    ::Sleep(300);

    const DWORD start = ::GetTickCount();
    cancelled = true;
    AbortInFlightRequest(&cancelled);
    on_wire.join();
    waiting.join();
    EXPECT_LT(::GetTickCount() - start, 2000u);
    EXPECT_EQ(0, first.status_code);
    EXPECT_EQ(0, second.status_code);
    EXPECT_EQ(held, server_->Requests("/monitor_pc").size()) << "the waiting request was sent";
    ASSERT_TRUE(server_->SetScenario("{}"));
    // Other senders go on.
    EXPECT_EQ(200, SendHttpRequest(Url("/__stand_in/health"), false).status_code);
  }
}

// A host that answers a byte at a time, in the head or in the body, holds the one wire
// only until the request's deadline, and its connection is closed then, not left open for
// the rest of the process; an answer larger than any the service gives fails: either way
// the request fails as a network error and the next request gets the wire.
TEST_F(HttpTransportTest, TricklingOrOversizedAnswersFailAndFreeTheWire) {
  veltrin::TestLogCapture log;
  Json::Value scenario;
  Json::Value& body = scenario["rules"][0];
  body["path"] = "slow_body";
  body["status"] = 200;
  body["body"] = std::string(600, 's');
  body["trickle_ms"] = 100;
  Json::Value& head = scenario["rules"][1];
  head["path"] = "slow_head";
  head["status"] = 200;
  head["pad_header"] = 600;
  head["trickle_head_ms"] = 100;
  Json::Value& oversized = scenario["rules"][2];
  oversized["path"] = "large";
  oversized["status"] = 200;
  oversized["body"] = std::string(2 * 1024 * 1024 + 1, 'l');
  ASSERT_TRUE(server_->SetScenario(Json::FastWriter().write(scenario)));
  auto send = [&](bool post, const char* path) {
    return post ? PostRawBody(Url(path), false, "abc", "application/octet-stream", 3)
                : SendHttpRequest(Url(path), false);
  };
  const struct {
    const char* path;
    bool post;
    // The first failure: a POST's names the step the deadline cut.
    const char* error;
  } kTrickles[] = {
      {"/slow_head", false, "Request passed its deadline. Last Error Code:12002"},
      {"/slow_head", true, "Failed to receive response. Last Error Code:12002"},
      {"/slow_body", false, "Request passed its deadline. Last Error Code:12002"},
      {"/slow_body", true, "Request passed its deadline. Last Error Code:12002"},
  };
  SetRequestDeadlineForTesting(1500);
  for (const auto& trickle : kTrickles) {
    SCOPED_TRACE(std::string(trickle.path) + (trickle.post ? ", raw POST" : ", GET"));
    log.Clear();
    const size_t arrived = server_->Requests(trickle.path).size();
    HttpResponse first;
    HttpResponse second;
    DWORD took = 0;
    std::thread on_wire([&] {
      const DWORD start = ::GetTickCount();
      first = send(trickle.post, trickle.path);
      took = ::GetTickCount() - start;
    });
    ASSERT_TRUE(veltrin::WaitUntil([&] { return server_->Requests(trickle.path).size() > arrived; }));
    const int seq = server_->Requests(trickle.path).back().seq;
    std::thread next([&] { second = send(false, "/__stand_in/health"); });
    on_wire.join();
    next.join();
    // The stand-in finds out at its next byte, 100 ms on; the whole answer takes 60 s.
    std::wstring given_up = std::to_wstring(seq);
    given_up = L"given_up\\" + std::wstring(6 - given_up.size(), L'0') + given_up;
    EXPECT_TRUE(veltrin::WaitUntil([&] {
      return ::GetFileAttributesW(server_->Join(given_up).c_str()) != INVALID_FILE_ATTRIBUTES;
    }, 20)) << "the connection stayed open";
    EXPECT_EQ(0, first.status_code);
    EXPECT_GE(took, 1400u);
    EXPECT_LT(took, 10000u) << "the whole answer takes 60 s";
    EXPECT_EQ(200, second.status_code);
    EXPECT_TRUE(log.Contains("Request passed its deadline, the request fails."));
    EXPECT_EQ(trickle.error, first.error_message);
  }
  SetRequestDeadlineForTesting(0);
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "raw POST" : "GET");
    log.Clear();
    EXPECT_EQ(0, send(post, "/large").status_code);
    EXPECT_TRUE(log.Contains("Response is over 2097152 bytes, the request fails."));
    EXPECT_EQ(200, send(false, "/__stand_in/health").status_code);
  }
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
