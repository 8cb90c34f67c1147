// The HTTP client against the loopback package server and version service: progress
// with right, short, zero and missing lengths, and the answers that fail a download.
#include "installer/engine/url_downloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/file_utils.h"
#include "framework/test_app_env.h"
#include "framework/test_scratch_dir.h"
#include "tests/servers/test_server.h"

namespace {

constexpr int kPayloadSize = 1500000;

class UrlDownloaderTest : public ::testing::Test {
 protected:
  UrlDownloaderTest() : server_(scratch_.Join(L"server")) {}

  void SetUp() override {
    ASSERT_TRUE(server_.Start(L"version,package"));
    CUrlBase::SetPortForTesting(static_cast<INTERNET_PORT>(server_.port()));
    payload_.resize(kPayloadSize);
    for (int i = 0; i < kPayloadSize; ++i) payload_[i] = static_cast<char>((static_cast<unsigned>(i) * 2654435761u) >> 13);
    CreateDirectoryW(server_.Join(L"packages").c_str(), nullptr);
    ASSERT_EQ(kPayloadSize, Utils::WriteStringToFile(server_.Join(L"packages\\payload.bin"), payload_, false));
  }
  void TearDown() override { CUrlBase::SetPortForTesting(0); }

  struct Result {
    bool ok = false;
    std::vector<int> values;
    std::wstring last_message;
    std::string file;
  };
  Result Download() {
    Result result;
    const std::wstring target = scratch_.Join(L"download.bin");
    CUrlDownloader downloader(L"localhost", L"packages/payload.bin", target);
    result.ok = downloader.Download([&result](int value, const std::wstring& message) {
      result.values.push_back(value);
      result.last_message = message;
    });
    CTestServer::ReadAll(target, &result.file);
    return result;
  }

  CTestScratchDir scratch_;
  CTestOrvelApp app_;
  CTestServer server_;
  std::string payload_;
};

TEST_F(UrlDownloaderTest, ProgressFollowsTheAnnouncedLength) {
  struct Case {
    const char* name;
    const char* scenario;
    int max_percent;  // the highest percent reported
  };
  const std::string half = std::to_string(-kPayloadSize / 2);
  const std::string all = std::to_string(-kPayloadSize);
  const std::string short_head = R"({"rules": [{"method": "HEAD", "length_delta": )" + half + "}]}";
  const std::string zero_head = R"({"rules": [{"method": "HEAD", "length_delta": )" + all + "}]}";
  const Case cases[] = {
      {"right length", "{}", 100},
      // A body longer than announced goes past 100; the caller must not take that for the end.
      {"announced half", short_head.c_str(), 200},
      // Nothing to divide by: no progress until the end, then 100.
      {"announced zero", zero_head.c_str(), 100},
      {"transfer without length", R"({"rules": [{"method": "GET", "no_length": true}]})", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_.SetScenario(c.scenario));
    const Result result = Download();
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.file == payload_);
    ASSERT_FALSE(result.values.empty());
    for (size_t i = 1; i < result.values.size(); ++i) EXPECT_GE(result.values[i], result.values[i - 1]);
    EXPECT_EQ(c.max_percent, result.values.back());
    EXPECT_EQ(static_cast<uint64_t>(kPayloadSize), app_.GetDownloadedBytes());
  }
}

TEST_F(UrlDownloaderTest, AnswersThatFailTheDownload) {
  const char* scenarios[] = {
      R"({"rules": [{"method": "HEAD", "no_length": true}]})",
      R"({"rules": [{"method": "GET", "status": 404, "body": "not here"}]})",
      R"({"rules": [{"method": "GET", "status": 503, "body": "busy"}]})",
      R"({"rules": [{"method": "GET", "drop": true}]})",
  };
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    ASSERT_TRUE(server_.SetScenario(scenario));
    const Result result = Download();
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.values.empty());
    EXPECT_EQ(-1, result.values.back());
    EXPECT_EQ(L"Download file failed", result.last_message);
    // An error page is never saved as the package.
    EXPECT_EQ(std::string::npos, result.file.find("not here"));
    EXPECT_EQ(std::string::npos, result.file.find("busy"));
  }
}

TEST_F(UrlDownloaderTest, FetchKeepsTheLastValueOfEachHeaderAndTakesAnEmptyAnswer) {
  ASSERT_EQ(0, Utils::WriteStringToFile(server_.Join(L"version.json"), "", false));
  CUrlBase fetcher(L"localhost", L"brenvik/desktop/get_latest_version?platform=win");
  fetcher.SetHeader(L"x-first", L"1");
  fetcher.SetHeader(L"x-first", L"2");
  fetcher.SetHeader(L"", L"nameless");
  fetcher.SetHeader(L"x-empty", L"");
  std::string answer = "stale";
  ASSERT_TRUE(fetcher.Fetch(&answer));
  EXPECT_EQ("", answer);
  EXPECT_FALSE(fetcher.Fetch(nullptr));
  const auto requests = server_.Requests("/brenvik/");
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos, requests[0].headers_json.find(R"("x-first":"2")")) << requests[0].headers_json;
  EXPECT_EQ(std::string::npos, requests[0].headers_json.find("nameless"));
  EXPECT_EQ(std::string::npos, requests[0].headers_json.find("x-empty"));
}

}  // namespace
