// Recording small event records through the SDK's record service against appending the
// same JSON bytes to a plain file, one write a record. The two sides take turns, round by
// round; each round measures the calling thread's time, the time until every record is in
// a file, and, for the SDK, until the loopback monitoring stand-in has acknowledged every
// record of the round. A round whose records are not all on disk and acknowledged exactly
// once fails the benchmark.
//   record_service_bench.exe WORK_DIR
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/monitor_bench_support.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/network/network_service.h"
#include "monitor_sdk/records/record_bodies.h"
#include "monitor_sdk/records/record_service.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "tests/servers/test_server.h"

namespace {

const int kRecords = 20000;
const int kRounds = 7;
const DWORD kAcknowledgeTimeoutMs = 120000;

// Query performance counter ticks divided by their frequency; the value is only used as a
// difference between two readings.
double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// All three times count from the same start, the first write of the round, so on_disk_s and
// acknowledged_s include caller_s.
struct RoundResult {
  double caller_s = 0;
  double on_disk_s = 0;
  double acknowledged_s = 0;
};

// CREATE_ALWAYS empties the file each round. caller_s stops before CloseHandle and on_disk_s after
// it, so the gap between them is the close alone.
RoundResult PlainRound(const std::wstring& path, const std::vector<std::string>& bodies) {
  RoundResult result;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const double start = Seconds();
  for (const std::string& body : bodies) {
    DWORD written = 0;
    WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
  }
  result.caller_s = Seconds() - start;
  CloseHandle(file);
  result.on_disk_s = Seconds() - start;
  return result;
}

bool SdkRound(const CTestServer& server, CRecordLines* lines, veltrin::RecordService* records,
              const std::vector<std::string>& bodies, int round, RoundResult* result) {
  const double start = Seconds();
  for (const std::string& body : bodies) records->Record(0, body);
  result->caller_s = Seconds() - start;
  // The result is kept and reported, but the round goes on to the upload either way.
  const bool written = WaitUntilWritten(records->core());
  result->on_disk_s = Seconds() - start;
  // The upload is asked only after everything is in files, so acknowledged_s covers writing plus
  // upload.
  records->UploadNow();
  // WaitFor's outcome is not used; TallyRound below decides whether the round counts as complete.
  lines->WaitFor(static_cast<size_t>(kRecords) * (round + 1), kAcknowledgeTimeoutMs);
  result->acknowledged_s = Seconds() - start;

  // Records are matched by the "seq" member each body carries, 0 to kRecords - 1, within this
  // round.
  const CRoundTally tally = TallyRound(server, round, "seq", kRecords);
  if (!written || tally.missing || tally.twice) {
    fprintf(stderr,
            "record_service_bench: round %d did not complete: %s, %d records not acknowledged "
            "within %lu s, %d acknowledged more than once\n",
            round, written ? "all on disk" : "not all on disk in time", tally.missing,
            kAcknowledgeTimeoutMs / 1000, tally.twice);
    return false;
  }
  return true;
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
  veltrin::TestSdkEnv sdk(7777, host, root.Append(L"work").AsUTF8());
  auto network = std::make_shared<veltrin::NetworkService>(sdk.env());
  auto records = std::make_shared<veltrin::RecordService>(sdk.env());
  // The network service is injected before the first Record, so uploads have a way out.
  records->Inject(network);
  CRecordLines lines(server.Join(L"monitor\\records.jsonl"));

  CRoundTable table("record");
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> bodies;
    bodies.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      // Bodies are built before either side runs, so both sides write identical bytes and building
      // them is timed by neither. i % 997 and i % 14 vary the digit counts, so sizes differ
      // slightly between records.
      bodies.push_back(veltrin::ConvertEventToBody(
          *sdk.env(), "install_stage", "{\"elapsed_ms\":" + std::to_string(i % 997) + "}",
          "{\"stage\":" + std::to_string(i % 14) + ",\"round\":" + std::to_string(round) +
              ",\"seq\":" + std::to_string(i) + "}",
          ""));
    }
    // Recounted each round; the printed average is the last round's.
    bytes = 0;
    for (const std::string& body : bodies) bytes += body.size();
    // The sides take turns going first, so that neither always meets a warmer machine.
    RoundResult plain, recorded;
    for (int side = 0; side < 2; ++side) {
      // (side + round) % 2 == 0 chooses plain first in even rounds: round 0 runs plain then SDK,
      // round 1 runs SDK then plain.
      if ((side + round) % 2 == 0) {
        plain = PlainRound(root.Append(L"plain.json").value(), bodies);
      } else if (!SdkRound(server, &lines, records.get(), bodies, round, &recorded)) {
        fprintf(stderr, "record_service_bench: the benchmark's work did not complete\n");
        return 1;
      }
    }
    // Caller time becomes microseconds per record: 0.4 s for 20000 records gives 20 µs. The other
    // three columns are records per second.
    table.Add(round, {plain.caller_s * 1e6 / kRecords, recorded.caller_s * 1e6 / kRecords,
                      kRecords / plain.on_disk_s, kRecords / recorded.on_disk_s,
                      kRecords / recorded.acknowledged_s});
  }
  // The record service is released before the report is printed.
  records.reset();

  // Average bytes per body: total bytes divided by kRecords.
  printf("records           %d event records a round, %d rounds, sides alternating; %.1f bytes of JSON each\n",
         kRecords, kRounds, static_cast<double>(bytes) / kRecords);
  table.Print("RecordService::Record", "one write each", "");
  printf("complete          every round: all %d records on disk and acknowledged exactly once\n", kRecords);
  return 0;
}
