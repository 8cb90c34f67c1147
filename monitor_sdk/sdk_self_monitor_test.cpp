/*
 * Tests the self monitor against a local test server. Events reported before Init wait in memory
 * and arrive first, in report order. Only the first Init with a non-empty work directory takes
 * effect, and batches go out under aid 6666 with a fixed device id. A cache file that another
 * process left in the monitor's prepare folder stays as it was.
 */
#include "monitor_sdk/sdk_self_monitor.h"

#include <gtest/gtest.h>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/sdk_service_test_support.h"
#include "monitor_sdk/test_support.h"

namespace veltrin {
namespace {

class SdkSelfMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<CTestServer>(dir_.path().Append(L"server").value());
    ASSERT_TRUE(server_->Start(L"monitor"));
    // The URL the monitor posts to, on the port the test server took when it started.
    url_ = "https://localhost:" + std::to_string(server_->port()) + "/monitor_pc/collect/api/pc_log";
  }
  std::vector<Json::Value> Records() {
    std::vector<Json::Value> own;
    for (const Json::Value& record : ArrivedRecords(*server_)) {
      // Only records under aid 6666 count as the monitor's own.
      if (record["aid"].asString() == "6666") own.push_back(record);
    }
    return own;
  }

  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::string url_;
};

TEST_F(SdkSelfMonitorTest, EventsBeforeInitArriveFirstAndInOrder) {
  SdkSelfMonitor monitor;
  monitor.ReportEvent("early_1", R"({"n":1})", "", "");
  monitor.Flush();  // nothing to start yet
  monitor.ReportEvent("early_2", "", R"({"c":"x"})", "");
  monitor.Init(dir_.path().Append(L"work"), url_, "");
  // A second Init changes nothing.
  monitor.Init(dir_.path().Append(L"other"), url_ + "/elsewhere", "dev-2");
  monitor.ReportEvent("late", "", "", "");
  monitor.Flush();
  // Polls until the three events have reached the server; the checks below then read them in
  // arrival order.
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 3; }));
  const std::vector<Json::Value> records = Records();
  EXPECT_EQ("early_1", records[0]["event_name"].asString());
  EXPECT_EQ(1, records[0]["metrics"]["n"].asInt());
  EXPECT_EQ("early_2", records[1]["event_name"].asString());
  EXPECT_EQ("late", records[2]["event_name"].asString());
  EXPECT_EQ("Veltrin", records[2]["process_type"].asString());
  // Sent under the fixed device id, into the first work directory only.
  const std::vector<CRecordedRequest> batches = server_->Requests("/monitor_pc/collect/api/pc_log");
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ("aid=6666", batches[0].query);
  // Neither the empty id of the first Init nor the "dev-2" of the second one reaches the batch
  // header.
  EXPECT_NE(std::string::npos, batches[0].decoded.find("\"device_id\":\"InternalDid\""));
  EXPECT_FALSE(veltrin_base::DirectoryExists(dir_.path().Append(L"other")));
}

TEST_F(SdkSelfMonitorTest, WithoutInitEventsWaitInMemory) {
  SdkSelfMonitor monitor;
  monitor.ReportEvent("waiting", "", "", "");
  monitor.Flush();
  ::Sleep(300);
  EXPECT_TRUE(Records().empty());
  monitor.Init(veltrin_base::FilePath(), url_, "dev-1");  // an empty work directory is no Init
  monitor.Flush();
  monitor.Init(dir_.path().Append(L"work"), url_, "dev-1");
  monitor.Flush();
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  EXPECT_EQ("waiting", Records()[0]["event_name"].asString());
}

// Its core has no process lock of its own, so it cannot tell a crashed writer from a live
// one: what another process left in the aid's prepare folder stays there.
TEST_F(SdkSelfMonitorTest, CachesLeftByOtherProcessesAreNotTakenOver) {
  // A prepare folder for aid 6666, filled as another process would leave it.
  const veltrin_base::FilePath prepare = dir_.path().Append(L"work\\prepare\\6666\\0");
  ASSERT_TRUE(veltrin_base::CreateDirectory(prepare));
  const veltrin_base::FilePath left = prepare.Append(L"0_1700000000_1_99999_0");
  ASSERT_TRUE(WriteTestFile(left, "left by pid 99999"));
  SdkSelfMonitor monitor;
  monitor.Init(dir_.path().Append(L"work"), url_, "dev-1");
  monitor.ReportEvent("own", "", "", "");
  monitor.Flush();
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  // The monitor's own event has arrived, yet the other process's file still holds its text.
  EXPECT_EQ("left by pid 99999", veltrin_base::ReadFileToString(left));
}

}  // namespace
}  // namespace veltrin
