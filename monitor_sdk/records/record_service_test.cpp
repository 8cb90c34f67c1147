// The record service against the monitoring stand-in, with real writer processes killed
// where it hurts: the next process adopts what they left, and every record reaches the
// service at least once, twice only where an acknowledgement was lost.
#include "monitor_sdk/records/record_service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <map>
#include <set>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

const wchar_t kChildVariable[] = L"ORVEL_RECORD_WRITER";

size_t FileCount(const FilePath& dir) {
  size_t count = 0;
  veltrin_base::FileEnumerator files(dir, true, veltrin_base::FileEnumerator::kFiles);
  for (FilePath path = files.Next(); !path.empty(); path = files.Next()) ++count;
  return count;
}

// The ids of the records the service accepted, with how often each arrived.
std::map<std::string, int> Arrived(const CTestServer& server) {
  std::map<std::string, int> ids;
  for (const Json::Value& record : ArrivedRecords(server)) ++ids[record["id"].asString()];
  return ids;
}

std::string Id(const char* prefix, int i) { return std::string(prefix) + "-" + std::to_string(i); }

struct Service {
  Service(const std::string& host, const FilePath& work)
      : sdk(7777, host, work.AsUTF8()),
        network(std::make_shared<NetworkService>(sdk.env())),
        records(std::make_shared<RecordService>(sdk.env())) {
    records->Inject(network);
  }
  TestSdkEnv sdk;
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<RecordService> records;
};

// A writer process: this test program run again with one test selected.
class Writer : public TestChildProcess {
 public:
  Writer(const std::string& mode, const std::string& host, const FilePath& work)
      : TestChildProcess("RecordWriterProcess.Run", kChildVariable,
                         veltrin_base::Utf8ToUtf16(mode + "|" + host + "|" + work.AsUTF8())) {}
};

// Run by Writer only: records, then waits to be killed.
TEST(RecordWriterProcess, Run) {
  wchar_t value[4096] = {};
  if (::GetEnvironmentVariableW(kChildVariable, value, 4096) == 0) {
    GTEST_SKIP() << "run by the adoption test";
  }
  const std::string text = veltrin_base::Utf16ToUtf8(value);
  const size_t first = text.find('|'), second = text.find('|', first + 1);
  const std::string mode = text.substr(0, first);
  const std::string host = text.substr(first + 1, second - first - 1);
  const FilePath work(veltrin_base::Utf8ToUtf16(text.substr(second + 1)));
  Service service(host, work);
  const char* prefix = mode == "append" ? "A" : mode == "ready" ? "B" : "C";
  for (int i = 0; i < 200; ++i) service.records->Record(0, "{\"id\":\"" + Id(prefix, i) + "\"}");
  int next = 200;
  if (mode == "append") {
    // Past the first batch's worth: the kill lands well into the appends.
    for (; next < 300; ++next) service.records->Record(0, "{\"id\":\"" + Id(prefix, next) + "\"}");
  } else {
    service.records->UploadNow();
    // The answer to the batch is taken: a refused batch is back in the ready folder.
    ASSERT_TRUE(service.records->core()->SettleUploads(std::chrono::steady_clock::now() +
                                                       std::chrono::seconds(60)));
  }
  // Everything above is on disk once this task runs.
  const FilePath marker = work.Append(veltrin_base::Utf8ToUtf16(std::string(prefix) + ".written"));
  service.records->core()->main_runner()->PostTask([marker] { WriteTestFile(marker, "1"); });
  for (;; ++next) {
    if (mode == "append") service.records->Record(0, "{\"id\":\"" + Id(prefix, next) + "\"}");
    ::Sleep(2);  // paces the appends until the kill
  }
}

class RecordServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(dir_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor"));
    host_ = "https://localhost:" + std::to_string(server_->port());
    work_ = dir_.path().Append(L"work");
  }
  bool Written(const char* prefix) {
    return veltrin_base::PathExists(work_.Append(veltrin_base::Utf8ToUtf16(std::string(prefix) + ".written")));
  }

  TestTempDir dir_;
  std::unique_ptr<CTestServer> server_;
  std::string host_;
  FilePath work_;
};

TEST_F(RecordServiceTest, BatchIsRotatedUploadedAcknowledgedAndDeleted) {
  Service service(host_, work_);
  for (int i = 0; i < 3; ++i) service.records->Record(1000, "{\"id\":\"" + Id("R", i) + "\"}");
  // The type's loop save moves its file to the ready folder within a second or so.
  ASSERT_TRUE(WaitUntil([&] { return FileCount(work_.Append(L"ready")) == 1; }));
  service.records->UploadNow();
  ASSERT_TRUE(WaitUntil([&] { return Arrived(*server_).size() == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return FileCount(work_.Append(L"ready")) == 0; }));
  EXPECT_EQ(0u, FileCount(work_.Append(L"prepare")));
  auto requests = server_->Requests("/monitor_pc/collect/api/pc_log");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("aid=7777", requests[0].query);
  Json::Value envelope;
  ASSERT_TRUE(Json::Reader().parse(requests[0].decoded, envelope));
  EXPECT_EQ("dev-1", envelope["header"]["device_id"].asString());
  EXPECT_EQ("test", envelope["header"]["context"]["tier"].asString());
}

TEST_F(RecordServiceTest, FailedUploadRetriesOnTheCoresClockThenWaits) {
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","times":2,"status":503}]})"));
  Service service(host_, work_);
  std::mutex mutex;
  std::vector<uint64_t> delays;
  auto runner = service.records->core()->main_runner();
  service.records->core()->SetDelayedPosterForTesting(
      [&mutex, &delays, runner](std::function<void()> task, uint64_t delay) {
        std::lock_guard<std::mutex> hold(mutex);
        delays.push_back(delay);
        runner->PostDelayedTask(std::move(task), delay / 100);  // a hundred times faster
      });
  service.records->RecordRealtime("{\"id\":\"X-1\"}");
  ASSERT_TRUE(WaitUntil([&] { return Arrived(*server_).count("X-1") == 1; }));
  EXPECT_EQ(3u, server_->Requests("/monitor_pc/collect/api/pc_log").size());
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ((std::vector<uint64_t>{5000, 10000}), delays);
}

TEST_F(RecordServiceTest, KilledWritersLoseNoRecordAndDuplicateOnlyALostAcknowledgement) {
  // C: its batch reaches the service, the answer is lost, then it is killed.
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","times":1,"lose_answer":true}]})"));
  Writer lost_ack("lost_ack", host_, work_);
  ASSERT_TRUE(lost_ack.started());
  ASSERT_TRUE(WaitUntil([&] { return Arrived(*server_).size() == 200; }));
  lost_ack.Kill();

  // A: killed while appending to its prepare file.
  Writer append("append", host_, work_);
  ASSERT_TRUE(append.started());
  ASSERT_TRUE(WaitUntil([&] { return Written("A"); }));
  append.Kill();

  // B: its batch was refused and sits in the ready folder when it is killed.
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","status":500}]})"));
  const size_t before = server_->Requests("/monitor_pc/collect/api/pc_log").size();
  Writer ready("ready", host_, work_);
  ASSERT_TRUE(ready.started());
  ASSERT_TRUE(WaitUntil([&] {
    return Written("B") && server_->Requests("/monitor_pc/collect/api/pc_log").size() > before;
  }));
  ready.Kill();
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[]})"));
  // B's batch read found C and A dead and took their lock files away.
  EXPECT_EQ(1u, veltrin_base::ListDirectoryNames(work_.Append(L"lock").Append(L"7777"),
                                                 veltrin_base::kListFiles).size());

  // The next process adopts all three.
  Service next(host_, work_);
  next.records->Record(0, "{\"id\":\"N-0\"}");
  next.records->UploadNow();
  ASSERT_TRUE(WaitUntil([&] {
    auto ids = Arrived(*server_);
    return ids.count("N-0") && ids.count("A-199") && ids.count("B-199") && ids["C-0"] == 2;
  }, 60));
  // Let a second batch (when there is one) come in before counting.
  ASSERT_TRUE(WaitUntil([&] { return FileCount(work_.Append(L"ready")) == 0; }));

  const std::map<std::string, int> ids = Arrived(*server_);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(2, ids.count(Id("C", i)) ? ids.at(Id("C", i)) : 0) << Id("C", i);
    EXPECT_EQ(1, ids.count(Id("A", i)) ? ids.at(Id("A", i)) : 0) << Id("A", i);
    EXPECT_EQ(1, ids.count(Id("B", i)) ? ids.at(Id("B", i)) : 0) << Id("B", i);
  }
  for (const auto& id : ids) {
    if (id.first[0] == 'A' || id.first[0] == 'N') {
      EXPECT_EQ(1, id.second) << id.first;
    }
  }
  // The dead writers' lock files are gone; the live process keeps its own.
  EXPECT_EQ(1u, veltrin_base::ListDirectoryNames(work_.Append(L"lock").Append(L"7777"),
                                                 veltrin_base::kListFiles).size());
}

TEST_F(RecordServiceTest, ServiceWithoutGlobalEnvKeepsNothingAndExitRecordsWriteDirectly) {
  {
    TestSdkEnv sdk(7777, host_, work_.AsUTF8());
    sdk.RemoveGlobal();
    RecordService orphan(sdk.env());
    EXPECT_EQ(nullptr, orphan.core());
    orphan.Record(0, "{}");  // ignored
  }
  Service service(host_, work_);
  service.records->core()->main_runner()->StopAndJoin();
  service.records->RecordOnExit("{\"id\":\"E-1\"}");
  EXPECT_EQ(1u, FileCount(work_.Append(L"prepare")));
  EXPECT_TRUE(server_->Requests().empty());
}

// An application that lets uploads finish at exit and ends right after sending: once a
// few batches were answered, the teardown waits for the upload it asked for, but not for
// the retries of a refused one, whose records stay for the next run.
TEST_F(RecordServiceTest, TeardownLetsRequestedUploadsLeaveAndKeepsRefusedOnes) {
  {
    Service service(host_, work_);
    for (int i = 0; i < 4; ++i) {
      service.records->Record(1000, "{\"id\":\"" + Id("T", i) + "\"}");
      service.records->UploadNow();
      // The last is asked for right before the end.
      if (i < 3) {
        ASSERT_TRUE(WaitUntil([&] { return Arrived(*server_).size() == i + 1u; }));
      }
    }
  }
  EXPECT_EQ(4u, Arrived(*server_).size()) << "arrived before the teardown ended";

  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","status":503}]})"));
  const DWORD start = ::GetTickCount();
  {
    Service service(host_, work_);
    service.records->Record(1000, "{\"id\":\"U-0\"}");
    service.records->UploadNow();
  }
  EXPECT_LT(::GetTickCount() - start, static_cast<DWORD>(RecordService::kSettleDeadlineMs));
  EXPECT_EQ(1u, FileCount(work_.Append(L"ready")));
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[]})"));
  {
    Service next(host_, work_);
    next.records->UploadNow();
    EXPECT_TRUE(WaitUntil([&] { return Arrived(*server_).count("U-0") == 1; }));
  }
  EXPECT_EQ(1, Arrived(*server_).count("U-0"));
}

// Instances of a process come and go independently: one that is released cancels its own
// sends only.
TEST_F(RecordServiceTest, ReleasingOneInstanceLeavesTheOthersSending) {
  Service kept(host_, work_);
  { RecordRoad gone(41, *server_, work_); }
  kept.records->RecordRealtime("{\"id\":\"K-0\"}");
  EXPECT_TRUE(WaitUntil([&] { return Arrived(*server_).count("K-0") == 1; }, 10));
}

TEST(ProcessLockTest, HeldLockKeepsOthersOutAndFreesOnUnlock) {
  TestTempDir dir;
  const FilePath path = dir.path().Append(L"installer_100");
  ProcessLock held(path);
  ASSERT_TRUE(held.TryLock(true));
  ProcessLock other(path);
  TestLogCapture log;
  EXPECT_FALSE(other.TryLock(false));
  EXPECT_TRUE(TestLogCapture::Contains("TryLock open errno = 32"));
  DWORD error = 0;
  EXPECT_FALSE(veltrin_base::DeleteFileWithError(path, &error));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), error);
  held.Unlock();
  EXPECT_TRUE(other.TryLock(false));
}

}  // namespace
}  // namespace veltrin
