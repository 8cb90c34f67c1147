// An application that records a burst of events through the public API and asks for an
// upload after each, as the installer's front-end does, run as a process of its own
// against the monitoring stand-in: whether it ends cleanly or is killed during the upload
// backlog, every record it handed over is acknowledged or left on disk for the next run,
// and a batch acknowledged with 204 never goes out again.
#include "monitor_sdk/api/veltrin_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

const char kChildTest[] = "RecordBurstChild.DISABLED_Run";
const wchar_t kChildVariable[] = L"ORVEL_RECORD_BURST";
const char kRecordPath[] = "/monitor_pc/collect/api/pc_log";
constexpr DWORD kRunTimeoutMs = 120000;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end = text.find(separator); end != std::string::npos;
       start = end + 1, end = text.find(separator, start)) {
    fields.push_back(text.substr(start, end - start));
  }
  fields.push_back(text.substr(start));
  return fields;
}

// What the child does: "mode|count|host|work dir|marker|pid text|first seq". Its device id
// names its mode and first seq, so the batches of each run can be told apart at the
// service. Pid text "own" is the process id, "none" sets none.
std::wstring ChildOrder(const std::string& mode, int count, const std::string& host,
                        const FilePath& work, const FilePath& marker,
                        const std::string& pid = "own", int first = 0) {
  return veltrin_base::Utf8ToUtf16(mode + "|" + std::to_string(count) + "|" + host + "|" +
                                   work.AsUTF8() + "|" + marker.AsUTF8() + "|" + pid + "|" +
                                   std::to_string(first));
}

const wchar_t* const kCacheFolders[] = {L"prepare", L"ready", L"sending"};

// Whether a cache file is left below work. Names only: a file held open by the one who
// asks cannot be taken for a batch by the SDK beside it.
bool AnyCacheFile(const FilePath& work) {
  for (const wchar_t* folder : kCacheFolders) {
    veltrin_base::FileEnumerator files(work.Append(folder), true, veltrin_base::FileEnumerator::kFiles);
    for (FilePath path = files.Next(); !path.empty(); path = files.Next()) {
      if (path.FinalExtension() != L".lock") return true;  // a batch taker's lock is no record
    }
  }
  return false;
}

// Run as a child only. Modes: "burst" records and ends; "cue" records, says so and ends
// once told to; "hold" records, says when every record is in its cache file and waits to
// be killed; "commit" records, says so right after its last commit and waits to be
// killed; "next" records nothing and asks for an upload, as the next run of the
// application would.
TEST(RecordBurstChild, DISABLED_Run) {
  wchar_t value[4096] = {};
  ASSERT_GT(::GetEnvironmentVariableW(kChildVariable, value, 4096), 0u);
  const std::vector<std::string> order = Split(veltrin_base::Utf16ToUtf8(value), '|');
  ASSERT_EQ(7u, order.size());
  const std::string& mode = order[0];
  const int count = std::stoi(order[1]);
  const std::string& pid = order[5];
  const int first = std::stoi(order[6]);
  const FilePath marker(veltrin_base::Utf8ToUtf16(order[4]));
  WriteTestFile(FilePath(marker.value() + L".started"), "1");

  VeltrinWrapper* handle = CreateVeltrinWrapper();
  VeltrinGlobalEnvBuilder* global = CreateGlobalEnvBuilder(7777);
  global->SetHost(order[2].c_str())
      ->SetWorkDir(order[3].c_str())
      ->SetDeviceId(("device-" + mode + "-" + order[6]).c_str())
      ->SetUserId("")
      ->SetAppVersion("1.33.7")
      ->SetInterruptUploadOnExit(false);
  InitGlobalEnv(handle, global);
  ReleaseGlobalEnvBuilder(global);
  VeltrinEnvBuilder* env = CreateEnvBuilder(7777, "Mivo");
  env->SetProcessType("Mivo");
  if (pid != "none") {
    env->SetPid(pid == "own" ? std::to_string(::GetCurrentProcessId()).c_str() : pid.c_str());
  }
  InitEnv(handle, env);
  ReleaseEnvBuilder(env);
  EventRecorder* recorder = CreateEventRecorder(handle, 1000, "install_info");
  ASSERT_NE(nullptr, recorder);
  // Large events make a burst more than two full batches.
  const std::string pad = mode == "cue" ? ", \"pad\": \"" + std::string(1000, 'p') + "\"" : "";
  for (int i = first; i < first + count; ++i) {
    const std::string category = "{\"seq\": \"" + std::to_string(i) + "\"" + pad + "}";
    recorder->SetCategory(category.c_str())->Commit();
    UploadRecordsImmediately(handle);
  }
  if (mode == "commit") {
    WriteTestFile(marker, "1");
    ::Sleep(kRunTimeoutMs);  // killed long before
  }
  if (mode == "cue") {
    WriteTestFile(marker, "1");
    const FilePath cue(marker.value() + L".release");
    // Short steps: the release is to begin right after the cue.
    for (DWORD waited = 0; !veltrin_base::PathExists(cue) && waited < kRunTimeoutMs; ++waited) {
      ::Sleep(1);
    }
  }
  if (mode == "next") {
    UploadRecordsImmediately(handle);
    // A run of the application lasts a while, so its release does not cut the upload short
    // before a batch went out, which on a loaded machine it did for whole runs.
    WaitUntil([&] { return !AnyCacheFile(FilePath(veltrin_base::Utf8ToUtf16(order[3]))); }, 20);
  }
  if (mode == "hold") {
    std::shared_ptr<Veltrin> instance = GetOrCreateVeltrin("7777&&Mivo");
    ASSERT_NE(nullptr, instance);
    // Runs once every record handed over is in its cache file.
    instance->domain_manager().record_service()->core()->main_runner()->PostTask(
        [marker] { WriteTestFile(marker, "1"); });
    ::Sleep(kRunTimeoutMs);  // killed long before
  }
  ReleaseEventRecorder(handle, recorder);
  ReleaseVeltrinWrapper(handle);
}

int Seq(const Json::Value& record) { return std::stoi(record["category"]["seq"].asString()); }

// The number of the first record batch that arrived after request after_seq, 0 while there
// is none. Only the requests' small description files are read, so that it can be asked
// often.
int RecordBatchAfter(const CTestServer& server, int after_seq) {
  for (int seq = after_seq + 1;; ++seq) {
    wchar_t name[32];
    std::swprintf(name, 32, L"requests\\%06d.json", seq);
    std::string text;
    if (!CTestServer::ReadAll(server.Join(name), &text)) return 0;
    if (text.find(kRecordPath) != std::string::npos) return seq;
  }
}

class RecordBurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(temp_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
    host_ = "https://localhost:" + std::to_string(server_->port());
    work_ = temp_.path().Append(L"work");
  }

  FilePath Marker(const std::string& mode, int run) const {
    return temp_.path().Append(veltrin_base::Utf8ToUtf16(mode + std::to_string(run)));
  }

  // A child running in mode once it has written its marker (given in *marker); null when
  // it never did.
  std::unique_ptr<TestChildProcess> StartToMarker(const std::string& mode, int count,
                                                  FilePath* marker) {
    *marker = Marker(mode, ++runs_);
    auto child = std::make_unique<TestChildProcess>(
        kChildTest, kChildVariable, ChildOrder(mode, count, host_, work_, *marker));
    if (!child->started() ||
        !WaitUntil([&] { return veltrin_base::PathExists(*marker); }, kRunTimeoutMs / 1000)) {
      return nullptr;
    }
    return child;
  }

  // A child run to its end. Wine now and then loses a process before any of its code
  // runs: such a run is started once more.
  bool RunToEnd(const std::string& mode, int count) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const FilePath marker = Marker(mode, ++runs_);
      TestChildProcess child(kChildTest, kChildVariable,
                             ChildOrder(mode, count, host_, work_, marker, pid_));
      DWORD exit_code = 1;
      if (!child.Wait(kRunTimeoutMs, &exit_code)) return false;
      if (exit_code == 0) return true;
      if (veltrin_base::PathExists(FilePath(marker.value() + L".started"))) return false;
    }
    return false;
  }

  // Next runs until no record is left on disk. How much one run sends before its bounded
  // release depends on the machine's load, so runs go on while each takes records off the
  // disk; three in a row that take none end the wait.
  bool SendLeftovers() {
    size_t left = OnDisk().size();
    for (int idle = 0; left > 0 && idle < 3;) {
      if (!RunToEnd("next", 0)) return false;
      const size_t now = OnDisk().size();
      idle = now < left ? 0 : idle + 1;
      left = now;
    }
    return left == 0;
  }

  // How often each record arrived at the service.
  std::map<int, int> Arrived() const {
    std::map<int, int> seqs;
    for (const Json::Value& record : ArrivedRecords(*server_)) ++seqs[Seq(record)];
    return seqs;
  }

  // The records of the batches one run sent, whatever the service made of them.
  std::set<int> SentBy(const std::string& mode) const {
    std::set<int> seqs;
    for (const CRecordedRequest& request : server_->Requests(kRecordPath)) {
      Json::Value envelope;
      if (!Json::Reader().parse(request.decoded, envelope)) continue;
      if (envelope["header"]["device_id"].asString().rfind("device-" + mode + "-", 0) != 0) continue;
      for (const Json::Value& record : envelope["data"]) seqs.insert(Seq(record));
    }
    return seqs;
  }

  // The last batch each run sent: the one whose answer its release may have cut (it waits
  // a bounded time for the batch in flight, then sends nothing more).
  std::set<int> LastBatchOfEachRun() const {
    std::map<std::string, int> last;
    for (const CRecordedRequest& request : server_->Requests(kRecordPath)) {
      Json::Value envelope;
      if (!Json::Reader().parse(request.decoded, envelope)) continue;
      int& seq = last[envelope["header"]["device_id"].asString()];
      seq = std::max(seq, request.seq);
    }
    std::set<int> seqs;
    for (const auto& entry : last) seqs.insert(entry.second);
    return seqs;
  }

  // How often each record is in the SDK's cache files, prepared, ready or taken for a
  // batch.
  std::map<int, int> OnDisk() const {
    std::map<int, int> seqs;
    for (const wchar_t* folder : kCacheFolders) {
      veltrin_base::FileEnumerator files(work_.Append(folder), true,
                                         veltrin_base::FileEnumerator::kFiles);
      for (FilePath path = files.Next(); !path.empty(); path = files.Next()) {
        RecordFile file(path);
        if (!file.Open()) continue;
        while (file.HasNext()) {
          Json::Value record;
          if (Json::Reader().parse(file.ReadRecord(), record)) ++seqs[Seq(record)];
        }
      }
    }
    return seqs;
  }

  // Cache files holding bytes that are not zero past their recorded data: what a record
  // written but not yet published by a killed writer leaves behind.
  int FilesWithBytesPastTheirData() const {
    int files = 0;
    for (const wchar_t* folder : {L"prepare", L"ready"}) {
      veltrin_base::FileEnumerator found(work_.Append(folder), true,
                                         veltrin_base::FileEnumerator::kFiles);
      for (FilePath path = found.Next(); !path.empty(); path = found.Next()) {
        const std::string bytes = veltrin_base::ReadFileToString(path);
        if (bytes.size() < 16) continue;
        int32_t data_length = 0;
        std::memcpy(&data_length, bytes.data() + 8, sizeof(data_length));
        const size_t end = 16 + static_cast<size_t>(std::max(data_length, 0));
        if (end < bytes.size() &&
            bytes.find_first_not_of('\0', end) != std::string::npos) {
          ++files;
        }
      }
    }
    return files;
  }

  TestTempDir temp_;
  std::unique_ptr<CTestServer> server_;
  std::string host_;
  FilePath work_;
  std::string pid_ = "own";
  int runs_ = 0;
};

int Count(const std::map<int, int>& seqs, int seq) {
  auto found = seqs.find(seq);
  return found == seqs.end() ? 0 : found->second;
}

TEST_F(RecordBurstTest, CleanExitLeavesEveryRecordAcknowledgedOrOnDiskAndNoneTwice) {
  const int kEvents = 10000;
  ASSERT_TRUE(RunToEnd("burst", kEvents));
  const std::map<int, int> acknowledged = Arrived();
  const std::map<int, int> kept = OnDisk();
  int lost = 0, twice = 0;
  for (int seq = 0; seq < kEvents; ++seq) {
    const int seen = Count(acknowledged, seq) + Count(kept, seq);
    lost += seen == 0;
    twice += seen > 1;
  }
  EXPECT_EQ(0, lost) << "neither acknowledged nor on disk";
  EXPECT_EQ(0, twice) << "acknowledged and still on disk, or acknowledged twice";

  ASSERT_TRUE(SendLeftovers());
  const std::map<int, int> arrived = Arrived();
  int not_once = 0;
  for (int seq = 0; seq < kEvents; ++seq) not_once += Count(arrived, seq) != 1;
  EXPECT_EQ(0, not_once) << "records that did not arrive exactly once";
  EXPECT_EQ(static_cast<size_t>(kEvents), arrived.size());
}

TEST_F(RecordBurstTest, KillDuringTheUploadBacklogLosesNoRecord) {
  const int kEvents = 15000;
  // Slow answers keep a batch in flight when the writer is killed.
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","delay_ms":1500}]})"));
  {
    const FilePath on_disk = Marker("hold", ++runs_);
    TestChildProcess writer(kChildTest, kChildVariable,
                            ChildOrder("hold", kEvents, host_, work_, on_disk));
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(WaitUntil(
        [&] {
          return veltrin_base::PathExists(on_disk) && !server_->Requests(kRecordPath).empty();
        },
        kRunTimeoutMs / 1000));
    writer.Kill();
  }
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[]})"));
  ASSERT_TRUE(SendLeftovers());

  // Sent twice only when sent by the killed writer: its answer may never have reached it.
  const std::set<int> in_flight = SentBy("hold");
  const std::map<int, int> arrived = Arrived();
  int lost = 0, stray = 0;
  for (int seq = 0; seq < kEvents; ++seq) {
    lost += Count(arrived, seq) == 0;
    stray += Count(arrived, seq) > 1 && in_flight.count(seq) == 0;
  }
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, stray) << "sent twice, yet not in a batch of the killed writer";
}

// A burst with an upload asked for after each event, against a service that answers a
// batch a second after it came, released cleanly right after a batch went out: the release
// waits for that batch's answer and then starts no batch it could not finish within its
// bound, which the service would acknowledge after the process had ended and the next run
// would send again. What the release leaves, the next run sends, each record once.
TEST_F(RecordBurstTest, ReleaseStartsNoBatchItCannotFinish) {
  const int kEvents = 10000;
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"pc_log","delay_ms":1000}]})"));
  int on_wire = 0;
  {
    FilePath committed;
    const std::unique_ptr<TestChildProcess> writer = StartToMarker("cue", kEvents, &committed);
    ASSERT_TRUE(writer);
    int seen = 0;
    for (int seq = RecordBatchAfter(*server_, 0); seq != 0; seq = RecordBatchAfter(*server_, seq))
      seen = seq;
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while ((on_wire = RecordBatchAfter(*server_, seen)) == 0 && ::GetTickCount64() < deadline) {
      ::Sleep(2);
    }
    ASSERT_NE(0, on_wire) << "no batch went out after the burst";
    // Its answer comes within the release's first second: time enough, after it, to send
    // a whole batch, too little to have it answered.
    ::Sleep(300);
    WriteTestFile(FilePath(committed.value() + L".release"), "1");
    DWORD exit_code = 1;
    ASSERT_TRUE(writer->Wait(kRunTimeoutMs, &exit_code));
    EXPECT_EQ(0u, exit_code);
  }
  ASSERT_TRUE(server_->SetScenario(R"({"rules":[]})"));
  ASSERT_TRUE(SendLeftovers());
  EXPECT_FALSE(SentBy("next").empty()) << "the release sent everything: nothing was tested";

  const std::map<std::string, std::vector<int>> acknowledged =
      AcknowledgingRequests(*server_, [](const Json::Value& record) {
        return record["category"]["seq"].asString();
      });
  int lost = 0, again = 0;
  for (int seq = 0; seq < kEvents; ++seq) {
    auto found = acknowledged.find(std::to_string(seq));
    lost += found == acknowledged.end();
    // Only a batch on the wire when the release began may be cut by its bound.
    again += found != acknowledged.end() &&
             !SentAgainOnlyAfterACutAnswer(found->second, {on_wire});
  }
  EXPECT_EQ(0, lost);
  EXPECT_EQ(0, again) << "acknowledged, then sent again by the next run";
}

// What the application handed over before a crash is on disk once the runner has had a
// moment, a few seconds at most, and a kill then takes none of it. How far behind the burst
// the runner is (the time from the last commit until the last event is in its file) is the
// send benchmark's figure: on a loaded machine it varies from tens to hundreds of
// milliseconds.
TEST_F(RecordBurstTest, KillSoonAfterTheLastCommitLosesNoRecord) {
  const int kEvents = 10000;
  const auto lost = [&] {
    const std::map<int, int> acknowledged = Arrived();
    const std::map<int, int> kept = OnDisk();
    int missing = 0;
    for (int seq = 0; seq < kEvents; ++seq) missing += Count(acknowledged, seq) + Count(kept, seq) == 0;
    return missing;
  };
  {
    FilePath committed;
    const std::unique_ptr<TestChildProcess> writer = StartToMarker("commit", kEvents, &committed);
    ASSERT_TRUE(writer);
    WaitUntil([&] { return lost() == 0; }, 5);
    writer->Kill();
  }
  EXPECT_EQ(0, FilesWithBytesPastTheirData());
  EXPECT_EQ(0, lost()) << "committed, yet neither acknowledged nor on disk";
}

// Two processes of the aid at once that a host gave one pid text, or none (both then
// write 0): neither takes the files the other appends to nor the batch it has in flight,
// so each record is acknowledged once, whether the service answers 204 or fails now and
// then. Its answers come a little late, so that one process reads batches while the
// other's is in flight; only a 204 whose answer a release cut short may be followed by the
// batch going again.
TEST_F(RecordBurstTest, TwoProcessesOfOnePidTextSendEachRecordOnce) {
  const struct {
    const char* name;
    const char* pid;
    const char* scenario;
  } kCases[] = {
      {"pid text 777 twice, 204", "777", R"({"rules":[{"path":"pc_log","delay_ms":200}]})"},
      {"no pid text twice, flaky",
       "none",
       R"({"rules":[{"path":"pc_log","status":500,"times":2},{"path":"pc_log","drop":true,"times":2},)"
       R"({"path":"pc_log","status":503,"times":2},{"path":"pc_log","delay_ms":200}]})"},
  };
  const int kEvents = 10000;
  int first = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    work_ = temp_.path().Append(veltrin_base::Utf8ToUtf16(std::string("work-") + c.pid));
    pid_ = c.pid;
    ASSERT_TRUE(server_->SetScenario(c.scenario));
    {
      const FilePath marker_a = Marker("pair", ++runs_), marker_b = Marker("pair", ++runs_);
      TestChildProcess a(kChildTest, kChildVariable,
                         ChildOrder("burst", kEvents, host_, work_, marker_a, pid_, first));
      TestChildProcess b(kChildTest, kChildVariable,
                         ChildOrder("burst", kEvents, host_, work_, marker_b, pid_, first + kEvents));
      ASSERT_TRUE(a.started() && b.started());
      EXPECT_TRUE(a.Wait(kRunTimeoutMs, nullptr));
      EXPECT_TRUE(b.Wait(kRunTimeoutMs, nullptr));
    }
    ASSERT_TRUE(server_->SetScenario(R"({"rules":[]})"));
    ASSERT_TRUE(SendLeftovers());

    const std::map<std::string, std::vector<int>> acknowledged =
        AcknowledgingRequests(*server_, [](const Json::Value& record) {
          return record["category"]["seq"].asString();
        });
    const std::set<int> cut = LastBatchOfEachRun();
    int lost = 0, twice = 0;
    for (int seq = first; seq < first + 2 * kEvents; ++seq) {
      auto found = acknowledged.find(std::to_string(seq));
      lost += found == acknowledged.end();
      twice += found != acknowledged.end() && !SentAgainOnlyAfterACutAnswer(found->second, cut);
    }
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, twice) << "acknowledged again after a 204 its process had handled";
    first += 2 * kEvents;
  }
}

}  // namespace
}  // namespace veltrin

