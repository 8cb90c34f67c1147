// The calling thread's cost of one MonitorClient::Send (median over 10,000 sends of an
// install event) against formatting the same event as JSON and appending it to a plain
// file, in one run, with the SDK uploading to the loopback monitoring stand-in meanwhile.
//   monitor_send_bench.exe WORK_DIR
#include <windows.h>

#include <cjson/cJSON.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/directory_utils.h"
#include "framework/json_readers.h"
#include "framework/known_folders.h"
#include "framework/monitor_client.h"
#include "framework/product_info.h"
#include "framework/text_conversion.h"
#include "tests/servers/test_server.h"

namespace {

const int kSends = 10000;

double Microseconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1e6 / frequency.QuadPart;
}

std::map<std::string, std::string> Event(int i) {
  return {{"install_stage", "download_package"}, {"sequence", std::to_string(i)}};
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

size_t LineCount(const std::wstring& path) {
  std::string text;
  CTestServer::ReadAll(path, &text);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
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

  // Plain appends: each event formatted, then written with one call.
  const std::wstring plain = root + L"\\plain.json";
  HANDLE file = CreateFileW(plain.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::vector<double> plain_us;
  plain_us.reserve(kSends);
  for (int i = 0; i < kSends; ++i) {
    const double start = Microseconds();
    const std::string json = Format(Event(i));
    DWORD written = 0;
    WriteFile(file, json.data(), static_cast<DWORD>(json.size()), &written, nullptr);
    plain_us.push_back(Microseconds() - start);
  }
  CloseHandle(file);

  // The installer's front-end, its SDK cache in a folder of the run.
  ProductInfo product;
  Utils::DeleteDirectory(Utils::GetLocalAppDataPath(L"OrvelMonitorSendBench"), false);
  product.data_dir = L"OrvelMonitorSendBench\\User Data";
  product.name_en = L"Mivo";
  product.product_version_utf8 = "1.33.7";
  MonitorClient::SetHostForTesting("https://localhost:" + std::to_string(server.port()));
  MonitorClient client;
  client.Init(&product);
  std::vector<double> send_us;
  send_us.reserve(kSends);
  int refused = 0;
  for (int i = 0; i < kSends; ++i) {
    const double start = Microseconds();
    refused += client.Send(Event(i)) ? 0 : 1;
    send_us.push_back(Microseconds() - start);
  }
  const double shutdown_start = Microseconds();
  client.Shutdown();
  const double shutdown_ms = (Microseconds() - shutdown_start) / 1000;
  const size_t arrived = LineCount(server.Join(L"monitor\\records.jsonl"));

  const double plain_median = Median(plain_us), send_median = Median(send_us);
  printf("events            %d install events, %zu bytes of JSON each\n", kSends, Format(Event(0)).size());
  printf("plain file        median %.2f us per event (format + append), p99 %.2f us\n", plain_median,
         (std::sort(plain_us.begin(), plain_us.end()), plain_us[kSends * 99 / 100]));
  printf("MonitorClient     median %.2f us per Send on the calling thread, p99 %.2f us\n", send_median,
         (std::sort(send_us.begin(), send_us.end()), send_us[kSends * 99 / 100]));
  printf("ratio             %.2fx the plain file\n", send_median / plain_median);
  printf("uploaded          %zu of %d events acknowledged by the stand-in; shutdown took %.0f ms\n",
         arrived, kSends, shutdown_ms);
  return refused == 0 ? 0 : 1;
}
