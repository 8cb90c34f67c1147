#include "monitor_sdk/state/sdk_self_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

class SdkSelfMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<CTestServer>(dir_.path().Append(L"server").value());
    ASSERT_TRUE(server_->Start(L"monitor"));
    url_ = "https://localhost:" + std::to_string(server_->port()) + "/monitor_pc/collect/api/pc_log";
  }
  std::vector<Json::Value> Records() {
    std::vector<Json::Value> own;
    for (const Json::Value& record : ArrivedRecords(*server_)) {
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
  EXPECT_NE(std::string::npos, batches[0].decoded.find("\"device_id\":\"InternalDid\""));
  EXPECT_FALSE(veltrin_base::DirectoryExists(dir_.path().Append(L"other")));
}

// The last global environment of the process goes while the self-monitor's upload waits on
// a host that never answers: stopping the core ends that upload instead of waiting out
// WinHTTP's time-outs.
TEST_F(SdkSelfMonitorTest, StoppingTheCoreEndsAnUploadTheHostHolds) {
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"never_answer":true}]})"));
  SdkSelfMonitor monitor;
  monitor.Init(dir_.path().Append(L"work"), url_, "");
  monitor.ReportEvent("held", "", "", "");
  monitor.Flush();
  ASSERT_TRUE(WaitUntil([&] { return !server_->Requests("/monitor_pc/collect/api/pc_log").empty(); }));
  const DWORD start = ::GetTickCount();
  monitor.StopCore();
  EXPECT_LT(::GetTickCount() - start, 2000u);
  EXPECT_TRUE(Records().empty());
}

TEST_F(SdkSelfMonitorTest, WithoutInitEventsWaitInMemory) {
  SdkSelfMonitor monitor;
  monitor.ReportEvent("waiting", "", "", "");
  // Without an Init there is no core: Flush starts nothing that a later look could see.
  monitor.Flush();
  EXPECT_TRUE(Records().empty());
  monitor.Init(veltrin_base::FilePath(), url_, "dev-1");  // an empty work directory is no Init
  monitor.Flush();
  const veltrin_base::FilePath work = dir_.path().Append(L"work");
  monitor.Init(work, url_, "dev-1");
  monitor.Flush();
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  EXPECT_EQ("waiting", Records()[0]["event_name"].asString());
  // The core that sent it was made by the second Init, not the first.
  EXPECT_TRUE(veltrin_base::PathExists(
      work.Append(L"lock\\6666\\Veltrin_" + std::to_wstring(::GetCurrentProcessId()))));
}

// Prepare files stay behind when a process ends without its teardown. The core takes over
// those of a process that no longer holds its lock file (or never had one), leaves a live
// process's alone, and drops a file its writer never set up: nothing piles up.
TEST_F(SdkSelfMonitorTest, PrepareFilesOfEndedProcessesAreTakenOver) {
  const veltrin_base::FilePath work = dir_.path().Append(L"work");
  const veltrin_base::FilePath prepare = work.Append(L"prepare\\6666\\0");
  const veltrin_base::FilePath locks = work.Append(L"lock\\6666");
  ASSERT_TRUE(veltrin_base::CreateDirectory(prepare));
  ASSERT_TRUE(veltrin_base::CreateDirectory(locks));
  // A running process holds its lock file; one that crashed left its file unheld.
  veltrin_base::ScopedFileHandle live_lock(
      ::CreateFileW(locks.Append(L"Veltrin_88888").value().c_str(), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(live_lock.is_valid());
  ASSERT_TRUE(WriteTestFile(locks.Append(L"Veltrin_99999"), ""));
  const struct {
    const wchar_t* name;
    const char* event;
    bool taken_over;
  } kLeft[] = {
      {L"0_1700000000_1_99999_0", "crashed", true},
      {L"0_1700000000_2_77777_0", "no lock file", true},
      {L"0_1700000000_3_88888_0", "still running", false},
  };
  for (const auto& left : kLeft) {
    // Appended to and never closed, as a writer that was killed leaves it.
    RecordFile file(prepare.Append(left.name));
    ASSERT_TRUE(file.Create(4096, std::string()));
    const std::string body = ConvertSdkEventToBody(left.event, "", "", "");
    ASSERT_EQ(RecordFile::kAppended, file.Append(body.data(), body.size()));
  }
  const veltrin_base::FilePath never_set_up = prepare.Append(L"0_1700000000_4_99999_0");
  ASSERT_TRUE(WriteTestFile(never_set_up, std::string(64, '\0')));

  SdkSelfMonitor monitor;
  monitor.Init(work, url_, "dev-1");
  monitor.ReportEvent("own", "", "", "");
  std::vector<std::string> names;
  ASSERT_TRUE(WaitUntil([&] {
    monitor.Flush();
    names.clear();
    for (const Json::Value& record : Records()) names.push_back(record["event_name"].asString());
    std::sort(names.begin(), names.end());
    return names.size() >= 3;
  }));
  EXPECT_EQ((std::vector<std::string>{"crashed", "no lock file", "own"}), names);
  for (const auto& left : kLeft) {
    EXPECT_EQ(!left.taken_over, veltrin_base::PathExists(prepare.Append(left.name))) << left.event;
  }
  EXPECT_FALSE(veltrin_base::PathExists(never_set_up));
  EXPECT_FALSE(veltrin_base::PathExists(locks.Append(L"Veltrin_99999")));
  EXPECT_TRUE(veltrin_base::PathExists(locks.Append(L"Veltrin_" + std::to_wstring(::GetCurrentProcessId()))));
}

}  // namespace
}  // namespace veltrin
