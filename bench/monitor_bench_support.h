#pragma once

// For the benchmarks that record through the SDK and upload to the monitoring stand-in:
// when the records are on disk, which of them the stand-in acknowledged, and how a
// figure spread over the rounds is printed.

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor_sdk/records/veltrin_core.h"
#include "tests/servers/test_server.h"

// The stand-in's record file, one line an acknowledged record, read as it grows so that a
// poll costs only what arrived since the last one.
class CRecordLines {
 public:
  explicit CRecordLines(std::wstring path) : path_(std::move(path)) {}

  size_t Count() {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines_;
    LARGE_INTEGER at;
    at.QuadPart = offset_;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof(block), &got, nullptr) && got > 0) {
      lines_ += static_cast<size_t>(std::count(block, block + got, '\n'));
      offset_ += got;
    }
    CloseHandle(file);
    return lines_;
  }

  // False when timeout_ms passed before count lines were there.
  bool WaitFor(size_t count, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (Count() < count) {
      if (GetTickCount() - start >= timeout_ms) return false;
      Sleep(5);
    }
    return true;
  }

 private:
  std::wstring path_;
  int64_t offset_ = 0;
  size_t lines_ = 0;
};

// Every record handed to the core is in its cache file once a task posted now has run.
inline bool WaitUntilWritten(veltrin::VeltrinCore* core) {
  auto written = std::make_shared<std::atomic<bool>>(false);
  core->main_runner()->PostTask([written] { *written = true; });
  for (int i = 0; i < 120000 && !*written; ++i) Sleep(1);
  return *written;
}

// Of the records numbered 0 .. count - 1 of one round (category members "round" and the
// sequence member, as text), how many the stand-in did not acknowledge and how many it
// acknowledged more than once.
struct CRoundTally {
  int missing = 0;
  int twice = 0;
};

inline CRoundTally TallyRound(const CTestServer& server, int round, const char* sequence_member,
                              int count) {
  std::map<int, int> seen;
  std::string text;
  CTestServer::ReadAll(server.Join(L"monitor\\records.jsonl"), &text);
  const std::string tag = "\"round\": \"" + std::to_string(round) + "\"";
  const std::string member = std::string("\"") + sequence_member + "\": \"";
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    const size_t at = line.find(member);
    if (line.find(tag) != std::string::npos && at != std::string::npos) {
      ++seen[std::atoi(line.c_str() + at + member.size())];
    }
  }
  CRoundTally tally;
  for (int i = 0; i < count; ++i) {
    auto found = seen.find(i);
    tally.missing += found == seen.end();
    tally.twice += found != seen.end() && found->second > 1;
  }
  return tally;
}

inline void PrintSpread(const char* what, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  printf("%-38s min %10.2f  median %10.2f  max %10.2f %s\n", what, values.front(),
         values[values.size() / 2], values.back(), unit);
}

// What one round measured of each side: the calling thread's cost of one record, the
// records per second until all were in their files, and the SDK's records per second
// until the stand-in had acknowledged all.
struct CRoundFigures {
  double plain_us;
  double sdk_us;
  double plain_rate;
  double sdk_rate;
  double acknowledged_rate;
};

// The rounds of a benchmark that sets the SDK against a plain file: a line each as they
// come, then each figure's spread.
class CRoundTable {
 public:
  // unit: "event" or "record".
  explicit CRoundTable(const char* unit) : unit_(unit) {}

  void Add(int round, const CRoundFigures& figures) {
    rounds_.push_back(figures);
    printf("round %d (%s first)  caller %.2f / %.2f us, in files %.0f / %.0f %ss/s, "
           "acknowledged %.0f %ss/s\n",
           round, round % 2 == 0 ? "plain" : "SDK", figures.plain_us, figures.sdk_us,
           figures.plain_rate, figures.sdk_rate, unit_.c_str(), figures.acknowledged_rate,
           unit_.c_str());
  }

  // sdk_call: what the SDK side calls for one record; plain_step: what the plain side does.
  void Print(const std::string& sdk_call, const std::string& plain_step,
             const char* rate_goal) const {
    const std::string per = "us/" + unit_, rate = unit_ + "s/s";
    PrintSpread("plain file: calling thread", Figure(&CRoundFigures::plain_us),
                (per + " (" + plain_step + ")").c_str());
    PrintSpread("SDK: calling thread", Figure(&CRoundFigures::sdk_us),
                (per + " (" + sdk_call + ")").c_str());
    std::vector<double> ratio;
    for (const CRoundFigures& round : rounds_) ratio.push_back(round.sdk_us / round.plain_us);
    PrintSpread("ratio SDK / plain (per round)", ratio, "x (goal at most 3x)");
    PrintSpread("plain file: in the file", Figure(&CRoundFigures::plain_rate), rate.c_str());
    PrintSpread("SDK: in its cache files", Figure(&CRoundFigures::sdk_rate),
                (rate + rate_goal).c_str());
    PrintSpread("SDK: acknowledged by the stand-in", Figure(&CRoundFigures::acknowledged_rate),
                rate.c_str());
  }

 private:
  std::vector<double> Figure(double CRoundFigures::*member) const {
    std::vector<double> values;
    for (const CRoundFigures& round : rounds_) values.push_back(round.*member);
    return values;
  }

  std::string unit_;
  std::vector<CRoundFigures> rounds_;
};
