// A cloud command that asks for the SDK's log files: the files reach the stand-in, which
// keeps them as sent; they decode there with the server's key.
#include "monitor_sdk/cloud/trsk_processor.h"

#include <gtest/gtest.h>

#include <ctime>

#include "monitor_sdk/cloud/cloud_message_service.h"
#include "monitor_sdk/log/sdk_trsk.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"
#include "monitor_sdk/testing/trsk_log_lines.h"

namespace veltrin {
namespace {

// Collects the JSON record the test server stored for each request to the cloud-control file path.
// Records that are missing or fail to parse are skipped, so the result can be shorter than the
// request list.
std::vector<Json::Value> Uploads(const CTestServer& server) {
  std::vector<Json::Value> uploads;
  for (const CRecordedRequest& request : server.Requests("/monitor/collect/c/cloudcontrol/file")) {
    char name[40];
    snprintf(name, sizeof(name), "monitor\\uploads\\%06d.json", request.seq);
    std::string text;
    Json::Value entry;
    if (CTestServer::ReadAll(server.Join(veltrin_base::Utf8ToUtf16(name)), &text) &&
        Json::Reader().parse(text, entry)) {
      uploads.push_back(entry);
    }
  }
  return uploads;
}

// Decodes the log lines of an uploaded file that the server kept under the stored name.
std::vector<std::string> DecodeStored(const CTestServer& server, const std::string& stored) {
  return DecodeLogFileLines(server.Join(L"monitor\\uploads\\" + veltrin_base::Utf8ToUtf16(stored)));
}

TEST(TrskProcessorTest, AskedLogFilesReachTheServiceAndDecodeThere) {
  TestTempDir dir;
  CTestServer server(dir.path().Append(L"server").value());
  ASSERT_TRUE(server.Start(L"monitor,monitor_settings"));
  TestSdkEnv sdk(9501, "https://localhost:" + std::to_string(server.port()),
                 dir.path().Append(L"work").AsUTF8());
  // Opens the SDK's log in the temporary folder, so the lines written below land in files the
  // processor can list.
  ASSERT_TRUE(OpenSdkTrsk(dir.path().Append(L"logs").value(), L"trsk_test", "1.0.0", nullptr,
                          false, true, 10, 7));
  for (int i = 0; i < 20; ++i) WriteSdkTrskLine(2, "test", "cloud line " + std::to_string(i));
  auto network = std::make_shared<NetworkService>(sdk.env());
  auto service = std::make_shared<CloudMessageService>(sdk.env());
  service->Inject(network, nullptr);

  const int64_t now = time(nullptr);
  // The span runs from an hour before now to an hour after, so the files just written fall inside
  // it. The escaped quotes keep params a JSON string inside the command.
  const std::string params = "{\\\"fetch_start_time\\\":" + std::to_string(now - 3600) +
                             ",\\\"fetch_end_time\\\":" + std::to_string(now + 3600) + "}";
  const std::string command = R"({"configs":{"cloud_commands":[{"type":"trsk","command_id":31,"params":")" +
                              params + "\"}]}}";
  ASSERT_TRUE(WriteTestFile(veltrin_base::FilePath(server.Join(L"cloud_commands")), command));
  // Polling picks up the command written above and runs it through the processor.
  service->PollCloudCommands();

  std::vector<Json::Value> uploads = Uploads(server);
  // At least one file upload plus the final status message.
  ASSERT_GE(uploads.size(), 2u);
  // The first record is a file upload, with status 1 sent as form fields next to the file.
  const Json::Value& file = uploads[0];
  EXPECT_EQ("31", file["fields"]["cid"].asString());
  EXPECT_EQ("1", file["fields"]["status"].asString());
  EXPECT_EQ("cloudcontrol", file["file"]["attributes"]["scene"].asString());
  EXPECT_EQ("log_agile", file["file"]["attributes"]["filetype"].asString());
  const std::vector<std::string> lines = DecodeStored(server, file["file"]["stored"].asString());
  bool found = false;
  for (const std::string& line : lines) found = found || line.find("cloud line 19") != std::string::npos;
  EXPECT_TRUE(found);
  // The last record is the separate status message: it has no file, and its status is 2 because
  // every file arrived.
  const Json::Value& status = uploads.back();
  EXPECT_FALSE(status.isMember("file"));
  EXPECT_EQ("31", status["fields"]["cid"].asString());
  EXPECT_EQ("2", status["fields"]["status"].asString());

  // The same with the service refusing the first file: the status says how many arrived.
  const size_t files = uploads.size() - 1;
  // One 500 answer makes exactly one file fail. The status then reports files-1 of files; for
  // example, 2 files give "Only upload 1/2 trsk files".
  ASSERT_TRUE(server.SetScenario(
      R"({"rules":[{"method":"POST","path":"cloudcontrol/file","times":1,"status":500}]})"));
  ASSERT_TRUE(WriteTestFile(veltrin_base::FilePath(server.Join(L"cloud_commands")), command));
  service->PollCloudCommands();
  // The newest record is the final status of the second run.
  const Json::Value failed = Uploads(server).back();
  EXPECT_EQ("3", failed["fields"]["status"].asString());
  EXPECT_EQ("Only upload " + std::to_string(files - 1) + "/" + std::to_string(files) + " trsk files",
            failed["fields"]["err_msg"].asString());
}

}  // namespace
}  // namespace veltrin
