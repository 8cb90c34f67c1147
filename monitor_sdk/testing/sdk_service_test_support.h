#pragma once

// For tests of the SDK's services against the monitoring stand-in: an instance's record
// road to it, and what arrived there.

#include <json/json.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {

// An instance's environments with its network and record services, wired as the domain
// manager wires them; the record batches go to the stand-in at host.
struct RecordRoad {
  RecordRoad(int64_t aid, const CTestServer& server, const veltrin_base::FilePath& work)
      : sdk(aid, "https://localhost:" + std::to_string(server.port()), work.AsUTF8()),
        network(std::make_shared<NetworkService>(sdk.env())),
        records(std::make_shared<RecordService>(sdk.env())) {
    records->Inject(network);
  }
  TestSdkEnv sdk;
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<RecordService> records;
};

// A handle set up through the public API as an application does it, for aid 7777 and the
// instance "Mivo", reporting to the stand-in.
inline VeltrinWrapper* InitTestHandle(const CTestServer& server, const veltrin_base::FilePath& work,
                                      bool interrupt_upload_on_exit = true) {
  VeltrinWrapper* handle = CreateVeltrinWrapper();
  const std::string host = "https://localhost:" + std::to_string(server.port());
  VeltrinGlobalEnvBuilder* global = CreateGlobalEnvBuilder(7777);
  global->SetHost(host.c_str())
      ->SetWorkDir(work.AsUTF8().c_str())
      ->SetDeviceId("0123456789abcdef0123456789abcdef")
      ->SetAppVersion("1.33.7")
      ->SetInterruptUploadOnExit(interrupt_upload_on_exit);
  InitGlobalEnv(handle, global);
  ReleaseGlobalEnvBuilder(global);
  VeltrinEnvBuilder* env = CreateEnvBuilder(7777, "Mivo");
  env->SetProcessType("Mivo")->SetPid("4242");
  InitEnv(handle, env);
  ReleaseEnvBuilder(env);
  return handle;
}

// The stand-in's lines of arrived records: {"request": N, "aid": ..., "record": {...}}.
inline std::vector<Json::Value> ArrivedLines(const CTestServer& server) {
  std::vector<Json::Value> lines;
  std::string text;
  CTestServer::ReadAll(server.Join(L"monitor\\records.jsonl"), &text);
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    Json::Value line;
    if (Json::Reader().parse(text.substr(start, end - start), line)) lines.push_back(line);
  }
  return lines;
}

// Each record that arrived in a batch, with the aid of its batch in "aid".
inline std::vector<Json::Value> ArrivedRecords(const CTestServer& server) {
  std::vector<Json::Value> records;
  for (const Json::Value& line : ArrivedLines(server)) {
    Json::Value record = line["record"];
    record["aid"] = line["aid"];
    records.push_back(record);
  }
  return records;
}

// The numbers of the requests whose batches held each arrived record, by key(record);
// records whose key is empty are left out.
inline std::map<std::string, std::vector<int>> AcknowledgingRequests(
    const CTestServer& server, const std::function<std::string(const Json::Value&)>& key) {
  std::map<std::string, std::vector<int>> requests;
  for (const Json::Value& line : ArrivedLines(server)) {
    const std::string name = key(line["record"]);
    if (!name.empty()) requests[name].push_back(line["request"].asInt());
  }
  return requests;
}

// The last request on each connection: the one answer of a process that its release may
// have cut (it waits a bounded time for the batch in flight, then sends nothing more).
inline std::set<int> LastRequestsOnTheirConnections(const CTestServer& server) {
  std::map<int, int> last;
  for (const CRecordedRequest& request : server.Requests()) {
    last[request.connection] = std::max(last[request.connection], request.seq);
  }
  std::set<int> seqs;
  for (const auto& entry : last) seqs.insert(entry.second);
  return seqs;
}

// A record acknowledged in these requests went again only after a 204 its process may not
// have handled: every acknowledgement but the last is the last request on its connection.
inline bool SentAgainOnlyAfterACutAnswer(std::vector<int> requests, const std::set<int>& cut) {
  std::sort(requests.begin(), requests.end());
  for (size_t i = 0; i + 1 < requests.size(); ++i) {
    if (!cut.count(requests[i])) return false;
  }
  return true;
}

// The "log_type" members of the arrived records of one aid, in arrival order.
inline std::vector<std::string> ArrivedLogTypes(const CTestServer& server, const std::string& aid) {
  std::vector<std::string> types;
  for (const Json::Value& record : ArrivedRecords(server)) {
    if (record["aid"].asString() == aid) types.push_back(record["log_type"].asString());
  }
  return types;
}

}  // namespace veltrin
