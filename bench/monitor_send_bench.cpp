// The installer's event road as its front-end drives it: a burst of install events, each
// sent through MonitorClient::Send (an immediate upload asked after each), against
// formatting the same event as JSON and appending it to a plain file. The two sides take
// turns, round by round; each round measures the calling thread's cost of one event, the
// time until every event is in a file, and, for the SDK, until the loopback monitoring
// stand-in has acknowledged every one, and how long after the last commit the last event
// reached its file. A round whose events are not all on disk and
// acknowledged, or acknowledged twice, fails the benchmark.
//   monitor_send_bench.exe WORK_DIR
#include <windows.h>

#include <cjson/cJSON.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/monitor_bench_support.h"
#include "framework/app/product_info.h"
#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/monitor/monitor_client.h"
#include "framework/text/json_readers.h"
#include "monitor_sdk/api/veltrin.h"
#include "monitor_sdk/env/base_domain_manager.h"
#include "monitor_sdk/records/record_service.h"
#include "tests/servers/test_server.h"

namespace {

const int kEvents = 10000;
const int kRounds = 7;
const DWORD kAcknowledgeTimeoutMs = 120000;

double Microseconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1e6 / frequency.QuadPart;
}

std::map<std::string, std::string> Event(int round, int i) {
  return {{"install_stage", "download_package"},
          {"round", std::to_string(round)},
          {"sequence", std::to_string(i)}};
}

// What the front-end does before the SDK: the event map printed as formatted JSON.
std::string Format(const std::map<std::string, std::string>& event) {
  ScopedJson object(cJSON_CreateObject());
  for (const auto& member : event) {
    cJSON_AddItemToObject(object.get(), member.first.c_str(), cJSON_CreateString(member.second.c_str()));
  }
  char* printed = cJSON_Print(object.get());
  std::string json = printed ? printed : "";
  cJSON_free(printed);
  return json;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct RoundResult {
  double caller_us = 0;     // median over the round's events
  double on_disk_s = 0;     // first event to the last one in a file
  double behind_ms = 0;     // last commit to the last event in a file
  double acknowledged_s = 0;
  double release_ms = 0;
};

RoundResult PlainRound(const std::wstring& path, int round) {
  RoundResult result;
  std::vector<double> per_event;
  per_event.reserve(kEvents);
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const double start = Microseconds();
  for (int i = 0; i < kEvents; ++i) {
    const double before = Microseconds();
    const std::string json = Format(Event(round, i));
    DWORD written = 0;
    WriteFile(file, json.data(), static_cast<DWORD>(json.size()), &written, nullptr);
    per_event.push_back(Microseconds() - before);
  }
  CloseHandle(file);
  result.on_disk_s = (Microseconds() - start) / 1e6;
  result.caller_us = Median(per_event);
  return result;
}

// The front-end's SDK instance, once initialised.
bool FrontEndWritten() {
  std::shared_ptr<veltrin::Veltrin> instance = veltrin::GetOrCreateVeltrin("7777&&Mivo");
  return instance && WaitUntilWritten(instance->domain_manager().record_service()->core());
}

// One round of the installer's front-end: init, the burst, release. False, said on
// stderr, when the round's events did not all reach the disk or the stand-in exactly once.
bool SdkRound(const CTestServer& server, CRecordLines* lines, int round, RoundResult* result) {
  ProductInfo product;
  product.data_dir = L"OrvelMonitorSendBench\\User Data";
  product.name_en = L"Mivo";
  product.product_version_utf8 = "1.33.7";
  MonitorClient client;
  client.Init(&product);
  std::vector<double> per_event;
  per_event.reserve(kEvents);
  int refused = 0;
  const double start = Microseconds();
  for (int i = 0; i < kEvents; ++i) {
    const double before = Microseconds();
    refused += client.Send(Event(round, i)) ? 0 : 1;
    per_event.push_back(Microseconds() - before);
  }
  const double last_commit = Microseconds();
  const bool written = FrontEndWritten();
  const double all_written = Microseconds();
  result->on_disk_s = (all_written - start) / 1e6;
  result->behind_ms = (all_written - last_commit) / 1000;
  result->caller_us = Median(per_event);
  lines->WaitFor(static_cast<size_t>(kEvents) * (round + 1), kAcknowledgeTimeoutMs);
  result->acknowledged_s = (Microseconds() - start) / 1e6;
  const double release_start = Microseconds();
  client.Shutdown();
  result->release_ms = (Microseconds() - release_start) / 1000;

  const CRoundTally tally = TallyRound(server, round, "sequence", kEvents);
  if (refused || !written || tally.missing || tally.twice) {
    fprintf(stderr,
            "monitor_send_bench: round %d did not complete: %d sends refused, %s, %d events not "
            "acknowledged within %lu s, %d acknowledged more than once\n",
            round, refused, written ? "all on disk" : "not all on disk in time", tally.missing,
            kAcknowledgeTimeoutMs / 1000, tally.twice);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: monitor_send_bench WORK_DIR\n");
    return 2;
  }
  const std::wstring root = argv[1];
  CTestServer server(root + L"\\server");
  if (!server.Start(L"monitor,monitor_settings")) {
    fprintf(stderr, "monitor_send_bench: the stand-in did not start\n");
    return 1;
  }
  Utils::DeleteDirectory(Utils::GetLocalAppDataPath(L"OrvelMonitorSendBench"), false);
  MonitorClient::SetHostForTesting("https://localhost:" + std::to_string(server.port()));

  CRecordLines lines(server.Join(L"monitor\\records.jsonl"));
  CRoundTable table("event");
  std::vector<double> release_ms;
  std::vector<double> behind_ms;
  bool complete = true;
  for (int round = 0; round < kRounds && complete; ++round) {
    // The sides take turns going first, so that neither always meets a warmer machine.
    RoundResult plain, sdk;
    for (int side = 0; side < 2 && complete; ++side) {
      if ((side + round) % 2 == 0) {
        plain = PlainRound(root + L"\\plain.json", round);
      } else {
        complete = SdkRound(server, &lines, round, &sdk);
      }
    }
    if (!complete) break;
    table.Add(round, {plain.caller_us, sdk.caller_us, kEvents / plain.on_disk_s,
                      kEvents / sdk.on_disk_s, kEvents / sdk.acknowledged_s});
    release_ms.push_back(sdk.release_ms);
    behind_ms.push_back(sdk.behind_ms);
  }
  if (!complete) {
    fprintf(stderr, "monitor_send_bench: the benchmark's work did not complete\n");
    return 1;
  }

  printf("events            %d install events a round, %d rounds, sides alternating; %zu bytes of "
         "JSON each\n",
         kEvents, kRounds, Format(Event(0, 0)).size());
  printf("                  an immediate upload asked after every SDK event, as the installer's "
         "front-end does;\n                  round 0 holds the SDK's first start in the process\n");
  table.Print("MonitorClient::Send", "format + append", " (goal at least 50,000)");
  // What a crash right after the burst would lose: the events not yet in a file.
  PrintSpread("SDK: last commit to all in files", behind_ms, "ms");
  PrintSpread("SDK: release (Shutdown)", release_ms, "ms");
  printf("complete          every round: all %d events on disk and acknowledged exactly once\n", kEvents);
  return 0;
}
