// The installer's monitoring front-end against the monitoring stand-in, and the device id
// it sends.
#include "framework/monitor/monitor_client.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/app/product_info.h"
#include "framework/files/md5.h"
#include "framework/monitor/device_id.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/folder_security.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "tests/servers/test_server.h"

namespace {

std::string ReadText(const std::wstring& path) {
  std::string text;
  Utils::ReadFileToString(path, &text);
  return text;
}

std::string Md5(const std::string& text) {
  MD5 md5;
  md5.Update(text);
  md5.Finalize();
  return md5.HexDigest();
}

struct Adapter {
  IP_ADAPTER_ADDRESSES entry = {};
  IP_ADAPTER_UNICAST_ADDRESS unicast = {};
};

// Adapters chained in the given order: (status, has unicast address, physical address).
struct AdapterSpec {
  IF_OPER_STATUS status;
  bool unicast;
  std::vector<BYTE> mac;
};

std::string IdOf(const std::vector<AdapterSpec>& specs) {
  std::vector<Adapter> adapters(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    IP_ADAPTER_ADDRESSES& entry = adapters[i].entry;
    entry.OperStatus = specs[i].status;
    entry.FirstUnicastAddress = specs[i].unicast ? &adapters[i].unicast : nullptr;
    entry.PhysicalAddressLength = static_cast<ULONG>(specs[i].mac.size());
    if (!specs[i].mac.empty()) std::memcpy(entry.PhysicalAddress, specs[i].mac.data(), specs[i].mac.size());
    entry.Next = i + 1 < specs.size() ? &adapters[i + 1].entry : nullptr;
  }
  return DeviceIdFromAdapters(specs.empty() ? nullptr : &adapters[0].entry);
}

TEST(DeviceId, FirstActiveAdapterWithSixByteAddressDecides) {
  const std::vector<BYTE> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<BYTE> other = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const std::string expected = Md5("001122334455");
  struct Case {
    const char* name;
    std::vector<AdapterSpec> adapters;
    std::string id;
  } cases[] = {
      {"only adapter", {{IfOperStatusUp, true, mac}}, expected},
      {"loopback without address first", {{IfOperStatusUp, true, {}}, {IfOperStatusUp, true, mac}}, expected},
      {"down adapter skipped", {{IfOperStatusDown, true, other}, {IfOperStatusUp, true, mac}}, expected},
      {"no unicast address skipped", {{IfOperStatusUp, false, other}, {IfOperStatusUp, true, mac}}, expected},
      {"no adapter qualifies", {{IfOperStatusUp, true, {}}, {IfOperStatusDown, true, mac}}, ""},
      {"empty list", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, IdOf(c.adapters)) << c.name;
}

TEST(DeviceId, StableWithinTheProcess) {
  const std::string id = GetDeviceId();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(id, GetDeviceId());
}

TEST(MonitorClient, InstallEventsReachTheServiceUntilShutdown) {
  CTestScratchDir scratch;
  CTestServer server(scratch.path() + L"\\server");
  ASSERT_TRUE(server.Start(L"monitor,monitor_settings"));
  MonitorClient::SetHostForTesting("https://localhost:" + std::to_string(server.port()));
  ProductInfo product;
  product.name_en = L"Mivo";
  product.data_dir = L"Mivo Zo\u00eb\\User Data";  // the SDK's work dir below it is not ASCII
  product.product_version_utf8 = "1.33.7";
  MonitorClient& client = MonitorClient::Instance();
  ASSERT_TRUE(client.Init(&product));

  // Sends from two threads at once each commit their own event.
  std::thread other([&] { EXPECT_TRUE(client.Send({{"install_stage", "download"}})); });
  EXPECT_TRUE(client.Send({{"install_stage", "fetch_version"}}));
  other.join();
  ASSERT_TRUE(veltrin::WaitUntil([&] { return veltrin::ArrivedRecords(server).size() >= 2; }));
  std::vector<Json::Value> records = veltrin::ArrivedRecords(server);
  ASSERT_EQ(2u, records.size());
  std::vector<std::string> stages;
  for (const Json::Value& record : records) {
    EXPECT_EQ("7777", record["aid"].asString());
    EXPECT_EQ("install_info", record["event_name"].asString()) << record.toStyledString();
    EXPECT_EQ("1.33.7", record["app_version"].asString());
    stages.push_back(record["category"]["install_stage"].asString());
  }
  std::sort(stages.begin(), stages.end());
  // Every batch is a gzip envelope whose header names this machine and the installer.
  for (const CRecordedRequest& request : server.Requests("/monitor_pc/collect/api/pc_log")) {
    Json::Value envelope;
    ASSERT_TRUE(Json::Reader().parse(request.decoded, envelope)) << request.body.size();
    EXPECT_EQ(GetDeviceId(), envelope["header"]["device_id"].asString())
        << envelope["header"].toStyledString();
  }
  EXPECT_EQ((std::vector<std::string>{"download", "fetch_version"}), stages);

  // The install thread may go on reporting while the window's end releases the client:
  // its sends are taken until the release, then refused, never a crash or a wait past it.
  std::atomic<bool> refused{false};
  std::thread reporter([&] {
    const DWORD start = GetTickCount();
    while (client.Send({{"install_stage", "download"}}) && GetTickCount() - start < 30000) Sleep(1);
    refused = GetTickCount() - start < 30000;
  });
  Sleep(50);
  client.Shutdown();
  reporter.join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(client.Send({{"install_stage", "install_done"}}));
  client.Shutdown();  // a second shutdown does nothing
  MonitorClient::SetHostForTesting("");
  Utils::DeleteDirectory(Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA) + L"\\Mivo Zo\u00eb", false);
}

// Every run under Wine has administrator rights: the SDK works below the common
// application data, in folders only administrators can change, and never in the user's.
class ElevatedWorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    product_.name_en = L"Mivo";
    product_.data_dir = L"Mivo Elevated\\User Data";
    product_.product_version_utf8 = "1.33.7";
    ASSERT_TRUE(server_.Start(L"monitor,monitor_settings"));
    MonitorClient::SetHostForTesting("https://localhost:" + std::to_string(server_.port()));
    Utils::DeleteDirectory(common_, false);
  }
  void TearDown() override {
    MonitorClient::Instance().Shutdown();
    MonitorClient::SetHostForTesting("");
    Utils::SetOwnerReaderForTesting(nullptr);
    for (const std::wstring& link : links_) test_unix_link::Remove(link);
    Utils::DeleteDirectory(common_, false);
    Utils::DeleteDirectory(Utils::GetLocalAppDataPath(L"Mivo Elevated"), false);
  }

  CTestScratchDir scratch_;
  CTestServer server_{scratch_.path() + L"\\server"};
  ProductInfo product_;
  const std::wstring common_ = Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA) + L"\\Mivo Elevated";
  std::vector<std::wstring> links_;
};

TEST_F(ElevatedWorkDir, RecordsStayInAnAdministratorsOnlyFolderAndTheUsersIsLeftAlone) {
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "Linux links need Wine";
  // The user's old work folder: a claimed batch of an ended process, and its way back to
  // ready leading to a folder outside.
  const std::wstring user_dir = Utils::GetLocalAppDataPath(L"Mivo Elevated\\User Data\\ostrand");
  const std::wstring planted = user_dir + L"\\sending\\7777\\99999_1\\1000\\1000_1700000000_0_1_0";
  ASSERT_TRUE(Utils::EnsureDirectory(Utils::GetDirectoryPart(planted), false));
  ASSERT_EQ(10, Utils::WriteStringToFile(planted, "user bytes", false));
  const std::wstring victim = scratch_.Join(L"victim");
  ASSERT_TRUE(Utils::EnsureDirectory(victim, false));
  ASSERT_TRUE(Utils::EnsureDirectory(user_dir + L"\\ready\\7777", false));
  links_.push_back(user_dir + L"\\ready\\7777\\1000");
  ASSERT_TRUE(test_unix_link::Make(links_.back(), victim));

  MonitorClient& client = MonitorClient::Instance();
  ASSERT_TRUE(client.Init(&product_));
  EXPECT_TRUE(client.Send({{"install_stage", "fetch_version"}}));
  EXPECT_TRUE(veltrin::WaitUntil([&] { return !veltrin::ArrivedRecords(server_).empty(); }));
  client.Shutdown();

  EXPECT_EQ("user bytes", ReadText(planted));
  std::vector<std::wstring> moved;
  Utils::ForEachFile(victim + L"\\*", [&](const WIN32_FIND_DATAW& found) {
    moved.push_back(found.cFileName);
    return true;
  });
  EXPECT_TRUE(moved.empty()) << moved.size();
  // Every level made for it lets only administrators change it, read back on a handle.
  const std::wstring work_dir = MonitorClient::ElevatedWorkDir(product_.data_dir);
  EXPECT_TRUE(Utils::IsExistingDirectory(work_dir + L"\\ready"));
  for (const std::wstring& level : {common_, common_ + L"\\User Data", work_dir}) {
    SCOPED_TRACE(Utils::WideToUtf8(level));
    testing_acl::ExpectOnlyAdministratorsMayChange(level);
    const testing_acl::Security security = testing_acl::ReadSecurity(level);
    for (const testing_acl::Ace& ace : security.allowed) {
      EXPECT_TRUE(testing_acl::IsAdministrator(security, ace)) << "entry for " << Utils::WideToUtf8(ace.sid);
    }
    EXPECT_TRUE(Utils::IsFolderGuardedForAdministrators(level, Utils::FolderGuard::kAdminOnly));
  }
}

// A level that another user owns, or that lets others write: the SDK is not started, and
// nothing is made below it.
TEST_F(ElevatedWorkDir, AFolderOthersMayChangeKeepsTheSdkStopped) {
  MonitorClient& client = MonitorClient::Instance();
  Utils::SetOwnerReaderForTesting(&testing_acl::UserOwnsAllButProgramFiles);
  EXPECT_FALSE(client.Init(&product_));
  EXPECT_FALSE(client.Send({{"install_stage", "fetch_version"}}));
  Utils::SetOwnerReaderForTesting(nullptr);
  EXPECT_FALSE(Utils::IsExistingDirectory(common_));

  if (test_unix_link::UnixPath(scratch_.path()).empty()) return;
  ASSERT_TRUE(Utils::EnsureDirectory(common_, false));
  ASSERT_TRUE(testing_acl::LetEveryoneChange(common_));
  EXPECT_FALSE(client.Init(&product_));
  EXPECT_FALSE(Utils::IsExistingDirectory(common_ + L"\\User Data"));
}

}  // namespace
