// The shipped programs against the monitoring stand-in at the build's host (loopback, port
// 443), run as users run them: the installer's events arrive as gzip envelopes before it
// has ended, the launcher and the uninstaller send nothing, records that a killed
// process left in the SDK's cache are sent by the next process, and a monitoring host
// that never answers does not hold the installer's exit.
#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/install/install_locations.h"
#include "framework/monitor/monitor_client.h"
#include "framework/text/string_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"
#include "tests/e2e/installer_events.h"
#include "tests/servers/test_server.h"

namespace {

constexpr DWORD kRunTimeoutMs = 120000;
const char kRecordPath[] = "/monitor_pc/collect/api/pc_log";

using e2e::ArrivedEvents;
using e2e::CachedEventFiles;
using e2e::InstallerSdkWorkDir;

// Events an earlier run left in the SDK's ready folder, one record file each, as that run
// wrote them.
void SeedReadyEvents(const std::vector<std::string>& values) {
  const veltrin_base::FilePath dir(InstallerSdkWorkDir() + L"\\ready\\7777\\1000");
  ASSERT_TRUE(veltrin_base::CreateDirectory(dir));
  const long made = static_cast<long>(std::time(nullptr)) - 60;
  for (size_t i = 0; i < values.size(); ++i) {
    veltrin::RecordFile file(dir.Append(L"1000_" + std::to_wstring(made) + L"_" +
                                        std::to_wstring(i) + L"_1_0"));
    ASSERT_TRUE(file.Create(4096, "{\"app_version\":\"0.9\",\"os_version\":\"earlier\"}"));
    const std::string body = "{\"category\":{\"seeded\":\"" + values[i] +
                             "\"},\"event_name\":\"install_info\",\"log_type\":\"flexible\"}";
    file.Append(body.data(), body.size());
    file.Close();
  }
}

class MonitorRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records other runs left would be adopted and sent along with this test's.
    Utils::DeleteDirectory(InstallerSdkWorkDir(), false);
    ASSERT_TRUE(server_.Start(L"monitor,monitor_settings"));
  }
  void TearDown() override {
    server_.Stop();
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(L"Mivo"));
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
    DeleteFileW(ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1).c_str());
    Utils::DeleteDirectory(InstallerSdkWorkDir(), false);
  }

  CTestScratchDir scratch_;
  CTestServer server_{scratch_.Join(L"server"), 443};
};

TEST_F(MonitorRoad, InstallerEventsArriveAsGzipEnvelopesBeforeItEnds) {
  const std::wstring target = scratch_.Join(L"Mivo");
  const std::wstring switches = L"--command=quiet_install --run_on_done=0 --disable_desktop_shortcuts "
                                L"--disallow_encode_log --log_dir=\"" + scratch_.Join(L"logs") +
                                L"\" --target_dir=\"" + target + L"\"";
  ASSERT_EQ(0, e2e::RunProgram(TestPathFromEnv(L"ORVEL_INSTALLER_EMBEDDED"), switches, kRunTimeoutMs));

  // No waiting: what the installer asked to upload left before it ended, in order; only a
  // last batch that the release judged could not be answered within its bound (on a loaded
  // machine, after a slow first answer) stays on disk for the next run instead.
  const std::vector<std::string> expected = {
      "downloader_version=1.33.7",         "install_stage=kill_process",
      "install_stage=backup_old_dir",      "install_stage=unzip_package",
      "install_stage=release_uninstaller", "install_stage=release_launcher",
      "install_stage=update_ini",          "install_stage=create_shortcut",
      "install_stage=update_registry",     "install_stage=install_success"};
  const std::vector<std::string> arrived = ArrivedEvents(server_);
  ASSERT_LE(arrived.size(), expected.size()) << ::testing::PrintToString(arrived);
  EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), expected.begin())) << ::testing::PrintToString(arrived);
  for (size_t i = arrived.size(); i < expected.size(); ++i) {
    const std::string value = expected[i].substr(expected[i].find('=') + 1);
    EXPECT_LE(1, CachedEventFiles("\"" + value + "\"")) << expected[i] << " neither arrived nor kept";
  }

  for (const Json::Value& record : veltrin::ArrivedRecords(server_)) {
    EXPECT_EQ("7777", record["aid"].asString());
    EXPECT_EQ("install_info", record["event_name"].asString());
    EXPECT_EQ("flexible", record["log_type"].asString());
    EXPECT_EQ("1.33.7", record["app_version"].asString());
    EXPECT_EQ("Mivo", record["process_type"].asString());
  }
  const std::vector<CRecordedRequest> batches = server_.Requests(kRecordPath);
  ASSERT_FALSE(batches.empty());
  std::string device_id;
  for (const CRecordedRequest& batch : batches) {
    EXPECT_EQ("aid=7777", batch.query.substr(0, 8));
    EXPECT_NE(std::string::npos, batch.headers_json.find("gzip")) << batch.headers_json;
    ASSERT_FALSE(batch.decoded.empty()) << "not gzip";
    Json::Value envelope;
    ASSERT_TRUE(Json::Reader().parse(batch.decoded, envelope));
    // MD5 of the adapter's address, or a GUID text where no adapter is up (the test's
    // network namespace has only the loopback).
    const std::string id = envelope["header"]["device_id"].asString();
    const bool md5 = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    const bool guid = id.size() == 33 && id[20] == '-' &&
                      (id.substr(0, 20) + id.substr(21)).find_first_not_of("0123456789ABCDEF") == std::string::npos;
    EXPECT_TRUE(md5 || guid) << id;
    EXPECT_EQ("7777", envelope["header"]["aid"].asString());
    if (device_id.empty()) device_id = id;
    EXPECT_EQ(device_id, id) << "one machine, one device id";
  }
}

TEST_F(MonitorRoad, LauncherAndUninstallerSendNothingOnTheirRoads) {
  CInstallationLayout layout(scratch_.Join(L"Installed\\Mivo"));
  ASSERT_TRUE(layout.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout.PutUninstaller(TestPathFromEnv(L"ORVEL_UNINSTALLER")));
  ASSERT_TRUE(layout.AddVersionDir(L"app", TestPathFromEnv(L"ORVEL_STAND_IN_APP")));
  ASSERT_TRUE(layout.WriteLauncherIni(L"app"));
  ASSERT_TRUE(layout.WriteRegistryRecords(1));

  // The launcher hands its switches on: the stand-in application records and ends.
  const std::wstring launches = scratch_.Join(L"launches.log");
  SetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", launches.c_str());
  EXPECT_NE(-1000, e2e::RunProgram(layout.Path(L"Mivo.exe"), L"--no-window", kRunTimeoutMs));
  EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::ReadTextFile(launches).empty(); }, 30000))
      << "the launcher did not start the application";
  const int64_t log_size = e2e::FileSize(e2e::UninstallerLogPath());
  e2e::CProgram uninstaller;
  // A per-user installation: its user removes it, not elevated.
  ASSERT_TRUE(uninstaller.Start(layout.Path(L"uninstall.exe"), L"--quiet", L"", e2e::Rights::kNotElevated));
  ASSERT_TRUE(uninstaller.Wait(kRunTimeoutMs));
  ASSERT_TRUE(e2e::WaitForUninstallerCopy(uninstaller.pid(), log_size, kRunTimeoutMs));
  EXPECT_FALSE(layout.Exists(L"uninstall.exe")) << "the uninstaller did not run its road";

  SetEnvironmentVariableW(L"ORVEL_APP_LAUNCH_LOG", nullptr);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(e2e::PathExists(InstallerSdkWorkDir())) << "the SDK was started";
}

// The child of the adoption test: an SDK instance as the installer makes it, holding
// records of a type whose cache file is not rotated for an hour and asking for no upload,
// until its parent kills it.
TEST(MonitorCacheChild, DISABLED_HoldsRecordsUntilKilled) {
  const std::wstring ready_marker = Utils::GetEnvVar(L"ORVEL_HOLDER_READY");
  ASSERT_FALSE(ready_marker.empty());
  veltrin::VeltrinWrapper* handle = veltrin::CreateVeltrinWrapper();
  veltrin::VeltrinGlobalEnvBuilder* global = veltrin::CreateGlobalEnvBuilder(7777);
  global->SetHost("https://localhost");
  global->SetWorkDir(Utils::WideToUtf8(InstallerSdkWorkDir()).c_str());
  global->SetDeviceId("held-device");
  global->SetAppVersion("1.33.7");
  veltrin::InitGlobalEnv(handle, global);
  veltrin::ReleaseGlobalEnvBuilder(global);
  veltrin::VeltrinEnvBuilder* env = veltrin::CreateEnvBuilder(7777, "Mivo");
  env->SetProcessType("Mivo");
  env->SetPid(std::to_string(GetCurrentProcessId()).c_str());
  veltrin::InitEnv(handle, env);
  veltrin::ReleaseEnvBuilder(env);
  veltrin::EventRecorder* recorder = veltrin::CreateEventRecorder(handle, 3600000, "install_info");
  ASSERT_NE(nullptr, recorder);
  for (const char* text : {"{\"held\": \"one\"}", "{\"held\": \"two\"}"}) {
    recorder->SetCategory(text);
    recorder->Commit();
  }
  // Both records are in the cache file once a task posted behind them has run.
  std::shared_ptr<veltrin::Veltrin> instance = veltrin::GetOrCreateVeltrin("7777&&Mivo");
  ASSERT_NE(nullptr, instance);
  instance->domain_manager().record_service()->core()->main_runner()->PostTask(
      [ready_marker] { e2e::WriteTextFile(ready_marker, "ready"); });
  ::Sleep(kRunTimeoutMs);  // killed long before
}

TEST_F(MonitorRoad, NextProcessSendsWhatAKilledOneLeftInTheCache) {
  const std::wstring ready_marker = scratch_.Join(L"holder-ready");
  SetEnvironmentVariableW(L"ORVEL_HOLDER_READY", ready_marker.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  e2e::CProgram holder;
  ASSERT_TRUE(holder.Start(self, L"--gtest_also_run_disabled_tests "
                                 L"--gtest_filter=MonitorCacheChild.DISABLED_HoldsRecordsUntilKilled"));
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::PathExists(ready_marker); }, 60000));
  ASSERT_TRUE(holder.Kill());
  EXPECT_TRUE(server_.Requests().empty()) << "the holder was to keep its records";

  // The next SDK process of the product (the installer, failing at once on a bad command)
  // finds the dead process's lock free and sends its records with its own.
  const std::wstring switches = L"--command=unpack --disallow_encode_log --log_dir=\"" +
                                scratch_.Join(L"logs") + L"\"";
  e2e::RunProgram(TestPathFromEnv(L"ORVEL_INSTALLER"), switches, kRunTimeoutMs);
  const std::vector<std::string> events = ArrivedEvents(server_);
  for (const char* event : {"held=one", "held=two", "downloader_version=1.33.7"}) {
    EXPECT_EQ(1, std::count(events.begin(), events.end(), event)) << event;
  }
  int left = 0;
  Utils::ForEachFile(InstallerSdkWorkDir() + L"\\prepare\\7777\\3600000\\*", [&](const WIN32_FIND_DATAW&) {
    ++left;
    return true;
  });
  EXPECT_EQ(0, left) << "adopted files stay in the prepare folder";
}

// Two SDK processes of the product at once, while the service is slow to answer: a batch
// in flight from one is not read by the other, and what was answered 204 and handled is
// not sent again by either, nor by the process that comes after them. How soon an answer
// comes is up to the machine's load: a batch whose answer came after its process's
// release stopped waiting rightly goes again.
TEST_F(MonitorRoad, TwoProcessesAtOnceSendEachRecordOnce) {
  SeedReadyEvents({"one", "two", "three"});
  // Slow enough that both processes are up while a batch is in flight.
  ASSERT_TRUE(server_.SetScenario(R"({"rules":[{"path":"pc_log","delay_ms":1000}]})"));
  const std::wstring installer = TestPathFromEnv(L"ORVEL_INSTALLER");
  const auto switches = [this](const wchar_t* logs) {
    return L"--command=unpack --disallow_encode_log --log_dir=\"" + scratch_.Join(logs) + L"\"";
  };
  e2e::CProgram first, second;
  ASSERT_TRUE(first.Start(installer, switches(L"logs-first")));
  ASSERT_TRUE(second.Start(installer, switches(L"logs-second")));
  EXPECT_TRUE(first.Wait(kRunTimeoutMs));
  EXPECT_TRUE(second.Wait(kRunTimeoutMs));
  // The next process, answered at once, sends whatever the two did not.
  ASSERT_TRUE(server_.SetScenario(R"({"rules":[]})"));
  e2e::RunProgram(installer, switches(L"logs-next"), kRunTimeoutMs);

  const std::map<std::string, std::vector<int>> arrivals =
      veltrin::AcknowledgingRequests(server_, [](const Json::Value& record) {
        return record["category"]["seeded"].asString();
      });
  const std::set<int> cut = veltrin::LastRequestsOnTheirConnections(server_);
  for (const char* event : {"one", "two", "three"}) {
    auto found = arrivals.find(event);
    ASSERT_NE(found, arrivals.end()) << event << " never acknowledged";
    EXPECT_TRUE(veltrin::SentAgainOnlyAfterACutAnswer(found->second, cut))
        << event << " sent again after a 204 its process had handled";
  }
  EXPECT_EQ(std::vector<std::string>(), e2e::FilesTakenForSending())
      << "files stay taken by processes that have ended";
}

// A monitoring host that takes the connections and then says nothing holds every request
// of the installer's SDK until WinHTTP's time-outs (30 s and more): the installer still
// ends within seconds, keeping its event, and its next run sends it.
TEST_F(MonitorRoad, AHostThatNeverAnswersDoesNotHoldTheInstallersExit) {
  // The TLS case first: the second may go on a connection Wine keeps from the first.
  const struct {
    const char* name;
    const char* scenario;
  } cases[] = {
      {"TLS never started", R"({"handshake":"never"})"},
      {"never answered", R"({"rules":[{"never_answer":true}]})"},
  };
  const std::wstring switches = L"--command=unpack --disallow_encode_log --log_dir=\"" +
                                scratch_.Join(L"logs") + L"\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::DeleteDirectory(InstallerSdkWorkDir(), false);
    ASSERT_TRUE(server_.SetScenario(c.scenario));
    // The installer fails at once on the bad command, after its first event.
    const DWORD start = GetTickCount();
    e2e::RunProgram(TestPathFromEnv(L"ORVEL_INSTALLER"), switches, kRunTimeoutMs);
    EXPECT_LT(GetTickCount() - start, 10000u) << "the installer waited for the host";
    EXPECT_LE(1, CachedEventFiles()) << "the event was not kept";
    const size_t arrived = ArrivedEvents(server_).size();

    ASSERT_TRUE(server_.SetScenario("{}"));
    e2e::RunProgram(TestPathFromEnv(L"ORVEL_INSTALLER"), switches, kRunTimeoutMs);
    EXPECT_EQ(0, CachedEventFiles()) << "the kept event was not sent";
    // Both runs' events; programs of other tests may send theirs to this port meanwhile.
    EXPECT_LE(arrived + 2, ArrivedEvents(server_).size());
  }
}

}  // namespace
