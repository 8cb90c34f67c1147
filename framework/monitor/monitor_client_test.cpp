// The installer's monitoring front-end against the monitoring stand-in, and the device id
// it sends.
#include "framework/monitor/monitor_client.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/app/product_info.h"
#include "framework/files/md5.h"
#include "framework/monitor/device_id.h"
#include "framework/testing/test_scratch_dir.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "tests/servers/test_server.h"

namespace {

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

  client.Shutdown();
  EXPECT_FALSE(client.Send({{"install_stage", "install_done"}}));
  client.Shutdown();  // a second shutdown does nothing
  MonitorClient::SetHostForTesting("");
}

}  // namespace
