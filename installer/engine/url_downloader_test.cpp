// The HTTP client against the loopback package server and version service: progress
// with right, short, zero and missing lengths, and the answers that fail a download.
#include "installer/engine/url_downloader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/md5.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "installer/engine/version_fetcher.h"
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
  void TearDown() override {
    CUrlBase::SetPortForTesting(0);
    CUrlBase::SetResponseTimeoutForTesting(0);
  }

  struct Result {
    bool ok = false;
    std::vector<int> values;
    std::wstring last_message;
    std::string file;
    bool file_exists = false;
  };
  Result Download() {
    Result result;
    const std::wstring target = scratch_.Join(L"download.bin");
    {
      CUrlDownloader downloader(L"localhost", L"packages/payload.bin", target);
      result.ok = downloader.Download([&result](int value, const std::wstring& message) {
        result.values.push_back(value);
        result.last_message = message;
      });
    }
    result.file_exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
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
      // The whole length announced, half of it sent: no complete package.
      R"({"rules": [{"method": "GET", "truncate": true}]})",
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
    // No part of a download is left behind.
    EXPECT_FALSE(result.file_exists);
  }
}

// The download is hashed as it is written, and the file stays held: readable through the
// downloader's handle, by nobody else writable, until the downloader goes.
TEST_F(UrlDownloaderTest, TheDownloadIsHashedAsWrittenAndHeldAgainstWriters) {
  const std::wstring target = scratch_.Join(L"held.bin");
  {
    CUrlDownloader downloader(L"localhost", L"packages/payload.bin", target);
    ASSERT_TRUE(downloader.Download(ProgressCallback()));
    EXPECT_EQ(MD5(payload_).HexDigest(), downloader.FileMd5());
    CScopedKernelHandle writer(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_FALSE(MoveFileW(target.c_str(), scratch_.Join(L"swapped.bin").c_str()));
    std::string head(16, '\0');
    DWORD read = 0;
    OVERLAPPED at_start = {};
    ASSERT_TRUE(ReadFile(downloader.file(), &head[0], 16, &read, &at_start));
    EXPECT_EQ(payload_.substr(0, 16), head);
  }
  CScopedKernelHandle writer(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(writer.valid());
}

// A download after the version query to the same host goes over the query's connection.
TEST_F(UrlDownloaderTest, ADownloadAfterAFetchKeepsTheFetchsConnection) {
  ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"version.json"), "{}", false), 1);
  CVersionFetcher fetcher(L"localhost", L"brenvik/desktop/get_latest_version?platform=win");
  std::string answer;
  ASSERT_TRUE(fetcher.Fetch(&answer));
  CUrlDownloader downloader(L"localhost", L"packages/payload.bin", scratch_.Join(L"kept.bin"));
  downloader.TakeConnectionOf(fetcher);
  ASSERT_TRUE(downloader.Download(ProgressCallback()));
  const auto requests = server_.Requests("/");
  ASSERT_EQ(3u, requests.size());
  for (const CRecordedRequest& request : requests) {
    EXPECT_EQ(requests[0].connection, request.connection) << request.method << " " << request.path;
  }
}

// A service that takes the request and never answers fails the request within the bound
// instead of holding the installer for ever.
TEST_F(UrlDownloaderTest, AnAnswerThatNeverComesFailsWithinTheBound) {
  CUrlBase::SetResponseTimeoutForTesting(1000);
  ASSERT_TRUE(server_.SetScenario(R"({"rules": [{"delay_ms": 120000}]})"));
  const ULONGLONG start = GetTickCount64();
  CUrlBase fetcher(L"localhost", L"brenvik/desktop/get_latest_version?platform=win");
  std::string answer;
  EXPECT_FALSE(fetcher.Fetch(&answer));
  const Result result = Download();
  EXPECT_FALSE(result.ok);
  EXPECT_LT(GetTickCount64() - start, 30000u);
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
