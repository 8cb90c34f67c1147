// The stand-in services answer over HTTPS with a certificate the test prefix trusts, keep
// what they receive, and fail as a scenario tells them.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include "framework/testing/test_scratch_dir.h"
#include "tests/servers/test_server.h"

namespace {

// sent is true only when both sending and receiving succeeded. Otherwise error holds GetLastError,
// and status and body stay empty.
struct Answer {
  bool sent = false;
  DWORD error = 0;  // of the call that failed, when nothing was sent
  DWORD status = 0;
  std::string body;
};

// An empty body sends GET, any other body sends POST. The request goes over HTTPS to localhost
// with no proxy, and each call opens and closes its own session, connection and request.
Answer Get(int port, const wchar_t* path, const std::string& body = "") {
  Answer answer;
  HINTERNET session = WinHttpOpen(L"stand-in-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, L"localhost", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET request = WinHttpOpenRequest(connection, body.empty() ? L"GET" : L"POST", path, nullptr,
                                         nullptr, nullptr, WINHTTP_FLAG_SECURE);
  // Five-second limits on every phase, so a dropped request ends as a failure instead of hanging
  // the test.
  WinHttpSetTimeouts(request, 5000, 5000, 5000, 5000);
  // The whole body is passed as both optional data and total length, so it goes out in this one
  // call.
  if (WinHttpSendRequest(request, nullptr, 0, const_cast<char*>(body.data()),
                         static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    answer.sent = true;
    DWORD size = sizeof(answer.status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr,
                        &answer.status, &size, nullptr);
    // Reads 4 KB blocks until a read returns zero bytes, meaning the end of the body, or fails.
    char block[4096];
    DWORD got = 0;
    while (WinHttpReadData(request, block, sizeof(block), &got) && got > 0) answer.body.append(block, got);
  } else {
    answer.error = GetLastError();
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return answer;
}

TEST(StandInTest, AnswersOverTrustedHttpsAndKeepsWhatArrived) {
  CTestScratchDir scratch;
  CTestServer server(scratch.Join(L"server"));
  ASSERT_TRUE(server.Start());
  Answer health = Get(server.port(), L"/__stand_in/health");
  ASSERT_TRUE(health.sent) << "error=" << health.error;
  EXPECT_EQ(200u, health.status);
  EXPECT_EQ("ok", health.body);

  // The length is given explicitly so the embedded zero byte survives, which checks that the raw
  // bytes are recorded as received.
  Answer missing = Get(server.port(), L"/nowhere?x=1", std::string("a\0b", 3));
  EXPECT_EQ(404u, missing.status);
  // Only this request matches the prefix, since the health check used a different path.
  auto requests = server.Requests("/nowhere");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("x=1", requests[0].query);
  EXPECT_EQ(std::string("a\0b", 3), requests[0].body);
}

TEST(StandInTest, FailsAsTheScenarioSays) {
  CTestScratchDir scratch;
  CTestServer server(scratch.Join(L"server"));
  ASSERT_TRUE(server.Start());
  // Two rules for the same path, each used once: the first answers 503 "busy" and the second drops
  // the connection. Once both are used, the third call gets the normal 200.
  ASSERT_TRUE(server.SetScenario(R"({"rules": [
      {"path": "^/__stand_in/health$", "times": 1, "status": 503, "body": "busy"},
      {"path": "^/__stand_in/health$", "times": 1, "drop": true}]})"));
  Answer busy = Get(server.port(), L"/__stand_in/health");
  EXPECT_EQ(503u, busy.status);
  EXPECT_EQ("busy", busy.body);
  EXPECT_FALSE(Get(server.port(), L"/__stand_in/health").sent);
  EXPECT_EQ(200u, Get(server.port(), L"/__stand_in/health").status);
}

}  // namespace
