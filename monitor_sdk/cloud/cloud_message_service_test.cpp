/*
 * Runs CloudMessageService against a local test server and SDK environment. The tests check the
 * interval floor and the first poll's query, and the status reports written for served commands.
 * They also check that malformed or failed answers produce no report, and that a released global
 * environment ends a poll before any request.
 */
#include "monitor_sdk/cloud/cloud_message_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

// The text fields of every report that reached the cloud-command file endpoint.
std::vector<Json::Value> Reports(const CTestServer& server) {
  // Reports are read back from the files the server saved, one per request and named by its
  // sequence number. Files that fail to read or parse are left out.
  std::vector<Json::Value> reports;
  for (const CRecordedRequest& request : server.Requests("/monitor/collect/c/cloudcontrol/file")) {
    std::string text;
    char name[32];
    snprintf(name, sizeof(name), "monitor\\uploads\\%06d.json", request.seq);
    Json::Value entry;
    if (CTestServer::ReadAll(server.Join(veltrin_base::Utf8ToUtf16(name)), &text) &&
        Json::Reader().parse(text, entry)) {
      reports.push_back(entry);
    }
  }
  return reports;
}

class CloudMessageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<CTestServer>(dir_.path().Append(L"server").value());
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
    // The aid 9201 is the value the poll query is expected to carry.
    sdk_ = std::make_unique<TestSdkEnv>(9201, "https://localhost:" + std::to_string(server_->port()),
                                        dir_.path().Append(L"work").AsUTF8());
    network_ = std::make_shared<NetworkService>(sdk_->env());
  }
  std::shared_ptr<CloudMessageService> MakeService() {
    auto service = std::make_shared<CloudMessageService>(sdk_->env());
    // No exception service is injected, so fulldump commands are reported with the
    // no-exception-monitor error.
    service->Inject(network_, nullptr);
    return service;
  }
  void Serve(const std::string& answer) {
    ASSERT_TRUE(WriteTestFile(veltrin_base::FilePath(server_->Join(L"cloud_commands")), answer));
  }

  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::unique_ptr<TestSdkEnv> sdk_;
  std::shared_ptr<NetworkService> network_;
};

TEST_F(CloudMessageServiceTest, OpenPollsAtOnceAndNotMoreOftenThanEveryThirtySeconds) {
  auto fast = MakeService();
  // 1000 is below the 30000 floor and is raised to it.
  fast->Open(1000);
  EXPECT_EQ(30000, fast->interval_ms());
  fast->Open(90000);  // a second Open changes nothing
  EXPECT_EQ(30000, fast->interval_ms());
  // run_at_start makes this poll happen at once instead of after 30 seconds.
  ASSERT_TRUE(WaitUntil([&] { return server_->Requests("/monitor/collect/c/cloudcontrol/get").size() == 1; }));
  const CRecordedRequest poll = server_->Requests("/monitor/collect/c/cloudcontrol/get")[0];
  // The query fields follow the order in which PollCloudCommands appends them.
  EXPECT_EQ("device_id=dev-1&aid=9201&os=windows&app_version=1.2.3", poll.query);
  // Destroying the service stops its timer before the next service opens.
  fast.reset();

  auto slow = MakeService();
  slow->Open(60000);
  EXPECT_EQ(60000, slow->interval_ms());
}

TEST_F(CloudMessageServiceTest, CommandsAreAnsweredWithTheirStatus) {
  auto service = MakeService();
  // Only trsk 8 and fulldump 7 are expected to yield reports. The dispatcher skips fulldump 0 for
  // its zero id, and no processor accepts "other".
  Serve(R"({"configs":{"cloud_commands":[
      {"type":"FullDump","command_id":7},
      {"type":"trsk","command_id":8,"params":"{\"fetch_start_time\":1714550000,\"fetch_end_time\":1714560000}"},
      {"type":"trsk","command_id":9},
      {"type":"trsk","command_id":10,"params":"{\"fetch_start_time\":0,\"fetch_end_time\":5}"},
      {"type":"trsk","command_id":11,"params":"not json"},
      {"type":"other","command_id":12},
      {"type":"fulldump","command_id":0}]}})");
  service->PollCloudCommands();
  const std::vector<Json::Value> reports = Reports(*server_);
  ASSERT_EQ(2u, reports.size());
  // Every trsk command runs before every fulldump command.
  EXPECT_EQ("8", reports[0]["fields"]["cid"].asString());
  EXPECT_EQ("3", reports[0]["fields"]["status"].asString());
  EXPECT_EQ("Trsk not found", reports[0]["fields"]["err_msg"].asString());
  EXPECT_EQ("7", reports[1]["fields"]["cid"].asString());
  EXPECT_EQ("3", reports[1]["fields"]["status"].asString());
  EXPECT_EQ("Wrong SDK version: no exception monitor.", reports[1]["fields"]["err_msg"].asString());
  // operate_time is in seconds and must lie within ten minutes of the test's clock.
  const int64_t operate_time = std::stoll(reports[1]["fields"]["operate_time"].asString());
  EXPECT_LE(std::abs(operate_time - static_cast<int64_t>(time(nullptr))), 600);
}

TEST_F(CloudMessageServiceTest, MalformedPollAnswersSendNothing) {
  TestLogCapture log;
  auto service = MakeService();
  // Each answer fails a different check: empty or unbalanced text, a non-object root, a non-array
  // command list, a string id, or nesting the parser rejects.
  const std::string answers[] = {
      "", "[1,2,3]", "{\"configs\":", "}{", "{\"configs\":{\"cloud_commands\":7}}",
      "{\"configs\":{\"cloud_commands\":[{\"type\":\"fulldump\",\"command_id\":\"7\"}]}}",
      std::string(200000, '[') + std::string(200000, ']'),
  };
  for (const std::string& answer : answers) {
    Serve(answer);
    service->PollCloudCommands();
  }
  EXPECT_TRUE(Reports(*server_).empty());
  // And the stand-in failing in every way it can.
  const char* scenarios[] = {R"({"rules":[{"path":"cloudcontrol/get","status":500,"body":"{}"}]})",
                             R"({"rules":[{"path":"cloudcontrol/get","drop":true}]})",
                             R"({"rules":[{"path":"cloudcontrol/get","truncate":true}]})",
                             R"({"rules":[{"path":"cloudcontrol/get","wrong_type":true}]})"};
  for (const char* scenario : scenarios) {
    ASSERT_TRUE(server_->SetScenario(scenario));
    Serve(R"({"configs":{"cloud_commands":[{"type":"fulldump","command_id":7}]}})");
    service->PollCloudCommands();
  }
  EXPECT_TRUE(Reports(*server_).empty());
}

TEST_F(CloudMessageServiceTest, ReleasedGlobalEnvironmentEndsThePoll) {
  TestLogCapture log;
  auto service = MakeService();
  // With the global environment gone, the poll stops before building its URL, so the server
  // records no request.
  sdk_->RemoveGlobal();
  service->PollCloudCommands();
  EXPECT_TRUE(TestLogCapture::Contains("Global env has been released so failed to get cloud message"));
  EXPECT_TRUE(server_->Requests("/monitor/collect/c/cloudcontrol/get").empty());
}

}  // namespace
}  // namespace veltrin
