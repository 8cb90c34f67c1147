/*
 * Checks that a report made before a record service is injected is dropped, and that each later
 * report reaches the test server as one record with the monitor's substitutes for empty fields.
 */
#include "monitor_sdk/network/network_monitor.h"

#include <gtest/gtest.h>

#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

TEST(NetworkMonitorTest, RequestsBecomeNetworkRecords) {
  TestTempDir dir;
  CTestServer server(dir.path().Append(L"server").value());
  ASSERT_TRUE(server.Start(L"monitor"));
  RecordRoad road(9301, server, dir.path().Append(L"work"));
  const std::shared_ptr<RecordService>& records = road.records;
  NetworkMonitor monitor(road.sdk.env());
  // This report must not arrive: the server is expected to hold exactly the three records of the
  // cases below.
  monitor.RecordNetworkLog("https://a.test/x", 200, "");  // no record service yet
  monitor.Inject(records);

  // In the second case the request_log is not valid JSON, and the record then arrives without that
  // field. In the third, an empty uri is stored as a newline.
  struct Case {
    const char* uri;
    int status;
    const char* request_log;
    const char* stored_uri;
    const char* stored_log;  // nullptr: no "request_log"
  } cases[] = {
      {"https://a.test/1", 200, "", "https://a.test/1", "{}"},
      {"https://a.test/2", 404, "{not json", "https://a.test/2", nullptr},
      {"", -1, R"({"ms":12})", "\n", R"({"ms":12})"},
  };
  for (const Case& c : cases) monitor.RecordNetworkLog(c.uri, c.status, c.request_log);
  // Forces the upload, then polls the server until all three records are there and compares them
  // in the order they were reported.
  records->UploadNow();
  ASSERT_TRUE(WaitUntil([&] { return ArrivedRecords(server).size() == 3; }));
  const std::vector<Json::Value> arrived = ArrivedRecords(server);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const Json::Value& record = arrived[i];
    EXPECT_EQ("9301", record["aid"].asString());
    EXPECT_EQ("api_all", record["log_type"].asString());
    EXPECT_EQ(c.stored_uri, record["uri"].asString());
    EXPECT_EQ(c.status, record["status_code"].asInt());
    if (c.stored_log) {
      EXPECT_EQ(c.stored_log, record["request_log"].asString());
    } else {
      EXPECT_FALSE(record.isMember("request_log"));
    }
  }
}

}  // namespace
}  // namespace veltrin
