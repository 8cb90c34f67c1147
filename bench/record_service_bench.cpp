// The calling thread's cost of recording 100,000 small events through the record service
// against appending the same JSON bytes to a plain file, and the upload throughput of
// those records to the loopback monitoring stand-in.
//   record_service_bench.exe WORK_DIR
#include <windows.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/network_service.h"
#include "monitor_sdk/record_bodies.h"
#include "monitor_sdk/record_service.h"
#include "monitor_sdk/sdk_test_env.h"
#include "tests/servers/test_server.h"

namespace {

const int kRecords = 100000;

double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

size_t FileCount(const veltrin_base::FilePath& dir) {
  size_t count = 0;
  veltrin_base::FileEnumerator files(dir, true, veltrin_base::FileEnumerator::kFiles);
  for (veltrin_base::FilePath path = files.Next(); !path.empty(); path = files.Next()) ++count;
  return count;
}

size_t LineCount(const std::wstring& path) {
  std::string text;
  CTestServer::ReadAll(path, &text);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: record_service_bench WORK_DIR\n");
    return 2;
  }
  const veltrin_base::FilePath root(argv[1]);
  veltrin_base::CreateDirectories(root);
  CTestServer server(root.Append(L"server").value());
  if (!server.Start(L"monitor")) {
    fprintf(stderr, "record_service_bench: the stand-in did not start\n");
    return 1;
  }
  const std::string host = "https://localhost:" + std::to_string(server.port());
  const veltrin_base::FilePath work = root.Append(L"work");
  veltrin::TestSdkEnv sdk(7777, host, work.AsUTF8());

  std::vector<std::string> bodies;
  bodies.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    bodies.push_back(veltrin::ConvertEventToBody(*sdk.env(), "install_stage",
                                                 "{\"elapsed_ms\":" + std::to_string(i % 997) + "}",
                                                 "{\"stage\":" + std::to_string(i % 14) + "}", ""));
  }
  size_t bytes = 0;
  for (const std::string& body : bodies) bytes += body.size();

  // Plain appends of the same bytes, one write per record.
  const std::wstring plain = root.Append(L"plain.json").value();
  HANDLE file = CreateFileW(plain.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  double start = Seconds();
  for (const std::string& body : bodies) {
    DWORD written = 0;
    WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
  }
  const double plain_seconds = Seconds() - start;
  CloseHandle(file);

  auto network = std::make_shared<veltrin::NetworkService>(sdk.env());
  auto records = std::make_shared<veltrin::RecordService>(sdk.env());
  records->Inject(network);
  start = Seconds();
  for (const std::string& body : bodies) records->Record(0, body);
  const double record_seconds = Seconds() - start;
  // Until the runner has written them all.
  HANDLE written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  records->core()->main_runner()->PostTask([written] { SetEvent(written); });
  WaitForSingleObject(written, 600000);
  const double on_disk_seconds = Seconds() - start;
  CloseHandle(written);

  start = Seconds();
  records->UploadNow();
  const veltrin_base::FilePath prepare = work.Append(L"prepare"), ready = work.Append(L"ready");
  for (int i = 0; i < 6000 && (FileCount(prepare) > 0 || FileCount(ready) > 0); ++i) Sleep(50);
  const double upload_seconds = Seconds() - start;
  const size_t arrived = LineCount(server.Join(L"monitor\\records.jsonl"));
  const size_t batches = server.Requests("/monitor_pc/collect/api/pc_log").size();
  records.reset();

  printf("records           %d events, %.1f bytes of JSON each\n", kRecords,
         static_cast<double>(bytes) / kRecords);
  printf("plain file        %.3f s on the calling thread (%.2f us per record)\n", plain_seconds,
         plain_seconds * 1e6 / kRecords);
  printf("record service    %.3f s on the calling thread (%.2f us per record), on disk after %.3f s\n",
         record_seconds, record_seconds * 1e6 / kRecords, on_disk_seconds);
  printf("ratio             %.2fx the plain file on the calling thread (goal at most 3x)\n",
         record_seconds / plain_seconds);
  printf("upload            %zu of %d records acknowledged in %zu batches, %.3f s, %.0f records/s\n",
         arrived, kRecords, batches, upload_seconds, arrived / upload_seconds);
  return arrived == static_cast<size_t>(kRecords) ? 0 : 1;
}
