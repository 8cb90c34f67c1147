// A child process writes numbered lines and is killed with TerminateProcess while it
// writes; reopening the log must bring out every line that reached a cache block once.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_platform.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// The parent passes each child its settings through these variables; the child is the same
// executable.
const wchar_t kChildDir[] = L"TRSK_CRASH_DIR";
const wchar_t kChildKey[] = L"TRSK_CRASH_KEY";
const wchar_t kChildStream[] = L"TRSK_CRASH_STREAM";
const wchar_t kChildRound[] = L"TRSK_CRASH_ROUND";
const wchar_t kChildCounter[] = L"TRSK_CRASH_COUNTER";

// Gives an empty string when the variable is missing or its value does not fit in 1023 characters.
std::wstring Env(const wchar_t* name) {
  wchar_t value[1024];
  DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// The child and the reopening parent both open through this, so they agree on the log and cache
// folders and on every open setting. Gives null on any failure.
trsk_handle* OpenLog(const std::wstring& dir, const std::string& key_hex, int stream_mode) {
  trsk_handle* handle = nullptr;
  int rc = trsk_open(&handle, 0, 0, L"default", L"crashapp", (dir + L"\\log").c_str(), 4 << 20,
                     256 << 20, 7, (dir + L"\\cache").c_str(), 65536, 32 * 65536, "1.0.0",
                     stream_mode, 0, 1, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256K1,
                     key_hex.c_str());
  return rc == TRSK_OK ? handle : nullptr;
}

// The text is "r<round> k<index> " followed by 60 to 99 copies of one letter. For example, index
// 27 gets 87 'b's. The parent rebuilds it to check each decoded line byte for byte.
std::string LineText(int round, long long index) {
  std::string text = "r" + std::to_string(round) + " k" + std::to_string(index) + " ";
  text.append(60 + static_cast<size_t>(index % 40), static_cast<char>('a' + index % 26));
  return text;
}

// The child: writes until it is killed, publishing how many lines were handed over.
bool RunChildIfAsked() {
  // Without the folder variable this is an ordinary test run, not a child.
  std::wstring dir = Env(kChildDir);
  if (dir.empty()) return false;
  // The counter is a shared-memory LONG64 that the parent created under the name passed in the
  // environment.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Env(kChildCounter).c_str());
  auto* counter = static_cast<volatile LONG64*>(
      mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)) : nullptr);
  std::wstring key = Env(kChildKey);
  trsk_handle* handle =
      OpenLog(dir, std::string(key.begin(), key.end()), _wtoi(Env(kChildStream).c_str()));
  // Exit code 3 ends the child early, and the parent's wait loop reports that.
  if (!counter || !handle) ExitProcess(3);
  int round = _wtoi(Env(kChildRound).c_str());
  for (long long i = 0;; ++i) {
    trsk_write_text(handle, TRSK_LEVEL_INFO, "crash", LineText(round, i).c_str());
    // Published only after the write returns, so the count covers lines already handed to the log.
    InterlockedExchange64(counter, i + 1);
    // Keeps the writer thread ahead, so that no line is dropped for want of a free block
    // on a busy machine; the kill also lands inside these write-outs.
    if (i % 500 == 499) trsk_flush(handle, 30000);
  }
}

// Runs during static initialization; a child never gets past it, because it loops until it is
// killed.
const bool g_child = RunChildIfAsked();

struct CrashCase {
  int stream_mode;
};

class TrskCrashTest : public testing::TestWithParam<CrashCase> {};

TEST_P(TrskCrashTest, KilledWriterLosesNoStoredLineAndRepeatsNone) {
  ASSERT_FALSE(g_child);
  trsk_test::ScratchDir dir;
  trsk_test::KeyPair server = trsk_test::KeyPair::Make(TRSK_CURVE_SECP256K1);
  // The process id in the name keeps runs in separate processes from sharing one counter.
  std::wstring counter_name = L"Local\\trsk_crash_" + std::to_wstring(GetCurrentProcessId());
  veltrin_base::ScopedKernelHandle mapping(CreateFileMappingW(
      INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), counter_name.c_str()));
  ASSERT_TRUE(mapping.is_valid());
  auto* counter = static_cast<volatile LONG64*>(
      MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)));
  ASSERT_NE(nullptr, counter);

  std::string key = server.PublicHex();
  SetEnvironmentVariableW(kChildDir, dir.path().c_str());
  SetEnvironmentVariableW(kChildKey, std::wstring(key.begin(), key.end()).c_str());
  SetEnvironmentVariableW(kChildStream, std::to_wstring(GetParam().stream_mode).c_str());
  SetEnvironmentVariableW(kChildCounter, counter_name.c_str());
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);

  const int kRounds = 4;
  std::vector<long long> handed_over;
  srand(GetTickCount());
  // Each round kills a child mid-write, and the next child opens the same cache folder, so it
  // starts from the blocks the killed run left behind.
  for (int round = 0; round < kRounds; ++round) {
    InterlockedExchange64(counter, 0);
    SetEnvironmentVariableW(kChildRound, std::to_wstring(round).c_str());
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    veltrin_base::ScopedKernelHandle child(process.hProcess);
    veltrin_base::ScopedKernelHandle thread(process.hThread);
    // The child writes until it is killed: a failed assertion must not leave it running.
    struct Killer {
      HANDLE process;
      ~Killer() {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 10000);
      }
    } killer{child.get()};
    // Several blocks' worth, and a kill point that differs from run to run.
    long long target = 4000 + rand() % 4000;
    DWORD start = GetTickCount();
    // The wait is capped at 60 seconds and fails if the child has ended before reaching the
    // target.
    while (*counter < target && GetTickCount() - start < 60000) {
      ASSERT_EQ(WAIT_TIMEOUT, WaitForSingleObject(child.get(), 0)) << "child ended early";
      Sleep(1);
    }
    ASSERT_TRUE(TerminateProcess(child.get(), 9));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.get(), 10000));
    // Read only after the child has ended, so no further line can be counted.
    handed_over.push_back(static_cast<long long>(*counter));
    // Shows the loop stopped because the target was reached, not because of the time cap.
    ASSERT_GE(handed_over.back(), target);
  }
  // Cleared so that processes started from here on do not act as a child.
  SetEnvironmentVariableW(kChildDir, nullptr);

  // The last reopen in the parent, flushed so the cache left by the final killed child reaches the
  // log.
  trsk_handle* handle = OpenLog(dir.path(), key, GetParam().stream_mode);
  ASSERT_NE(nullptr, handle);
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 20000));
  trsk_close(handle);

  std::vector<trsk::DecodedRecord> records;
  std::string error;
  ASSERT_TRUE(trsk_test::DecodeLogs(server, dir.Sub(L"log"), &records, &error)) << error;
  // A multiset, so a line written twice shows up as a repeated index.
  std::map<int, std::multiset<long long>> seen;
  for (const trsk::DecodedRecord& record : records) {
    for (const std::string& line : record.lines) {
      std::string text = trsk_test::LineText(line);
      int round = 0;
      long long index = 0;
      ASSERT_EQ(2, sscanf(text.c_str(), "r%d k%lld", &round, &index)) << text;
      ASSERT_EQ(LineText(round, index), text);
      seen[round].insert(index);
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::multiset<long long>& indexes = seen[round];
    // The line being written at the kill may or may not have reached its block.
    ASSERT_GE(static_cast<long long>(indexes.size()), handed_over[round]);
    ASSERT_LE(static_cast<long long>(indexes.size()), handed_over[round] + 1);
    long long expected = 0;
    // The sorted indexes must read 0, 1, 2 and so on with no gap and no repeat. For example,
    // handed_over 5000 allows 0 to 4999 or 0 to 5000.
    for (long long index : indexes) ASSERT_EQ(expected++, index);
  }
}

// Runs the whole test with stream_mode 1 and with stream_mode 0.
INSTANTIATE_TEST_SUITE_P(Modes, TrskCrashTest,
                         testing::Values(CrashCase{1}, CrashCase{0}),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                           return info.param.stream_mode ? "StreamMode" : "BlockMode";
                         });

}  // namespace
