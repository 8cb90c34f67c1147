/*
 * Round-trips lines through the trsk writer and decoder. Each test opens the library over a
 * scratch folder, writes, flushes and closes, then decodes the log folder with the server key pair
 * and checks the lines and record headers. Together the tests cover pairings of stream mode,
 * compression, encipherment mode and curve, a client key agreed per open, lines from several
 * threads at once, and a server key that is not on the curve.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

using trsk_test::KeyPair;
using trsk_test::ScratchDir;

// One write-out form; in the table below, curve is TRSK_CURVE_NONE exactly when encrypt_mode is 0.
struct Mode {
  int stream_mode;
  uint8_t compress_type;
  uint8_t encrypt_mode;
  uint8_t curve;
};

// Opens at TRSK_LEVEL_DEBUG with version "9.8.7" and a cache of sixteen 65536-byte blocks, passing
// the server key only when enciphering. The result code goes to rc, so a test can expect a
// failure.
trsk_handle* Open(const ScratchDir& dir, const Mode& mode, const std::string& key_hex,
                  int* rc) {
  trsk_handle* handle = nullptr;
  *rc = trsk_open(&handle, TRSK_LEVEL_DEBUG, 0, L"default", L"app:test",
                  dir.Sub(L"log").c_str(), 4 << 20, 64 << 20, 7, dir.Sub(L"cache").c_str(),
                  65536, 16 * 65536, "9.8.7", mode.stream_mode, 0, 1, mode.compress_type,
                  mode.encrypt_mode, mode.curve, mode.encrypt_mode ? key_hex.c_str() : nullptr);
  return handle;
}

std::string LineFor(int i) {
  std::string text = "line " + std::to_string(i) + " ";
  text.append(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
  return text;
}

TEST(TrskRoundTripTest, EveryLineReadsBackInEveryForm) {
  const Mode kModes[] = {
      {1, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256K1},
      {1, TRSK_COMPRESS_ZSTD, 2, TRSK_CURVE_SECP256R1},
      {1, TRSK_COMPRESS_NONE, 3, TRSK_CURVE_SECP256K1},
      {1, TRSK_COMPRESS_NONE, 1, TRSK_CURVE_SECP256R1},
      {1, TRSK_COMPRESS_ZSTD, 0, TRSK_CURVE_NONE},
      {1, TRSK_COMPRESS_NONE, 0, TRSK_CURVE_NONE},
      {0, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256K1},
      {0, TRSK_COMPRESS_NONE, 2, TRSK_CURVE_SECP256R1},
      {0, TRSK_COMPRESS_ZSTD, 0, TRSK_CURVE_NONE},
      {0, TRSK_COMPRESS_NONE, 0, TRSK_CURVE_NONE},
  };
  const int kLines = 3000;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(testing::Message() << "stream " << mode.stream_mode << " compress "
                                    << int(mode.compress_type) << " encrypt "
                                    << int(mode.encrypt_mode) << " curve " << int(mode.curve));
    ScratchDir dir;
    // KeyPair::Make needs a curve even for the unenciphered modes, whose key then goes unused.
    KeyPair server = KeyPair::Make(mode.curve ? mode.curve : uint8_t{TRSK_CURVE_SECP256K1});
    int rc = 0;
    trsk_handle* handle = Open(dir, mode, server.PublicHex(), &rc);
    ASSERT_EQ(TRSK_OK, rc);
    for (int i = 0; i < kLines; ++i) {
      trsk_write_text(handle, TRSK_LEVEL_INFO, "tag", LineFor(i).c_str());
      // Each verbose line lies below the open's level and must be dropped, which the count of
      // kLines + 1 texts checks.
      trsk_write_text(handle, TRSK_LEVEL_VERBOSE, "tag", "below the level");
      // A flush after every 500th line splits the output into six records plus the final one,
      // hence records.size() > 6.
      if (i % 500 == 499) {
        ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
      }
    }
    trsk_write(handle, TRSK_LEVEL_ERROR, "fmt", "formatted %d %s", 42, "end");
    ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    trsk_close(handle);

    std::vector<trsk::DecodedRecord> records;
    std::string error;
    ASSERT_TRUE(trsk_test::DecodeLogs(server, dir.Sub(L"log"), &records, &error)) << error;
    std::vector<std::string> texts;
    for (const trsk::DecodedRecord& record : records) {
      // "9.8.7" is five bytes long, and a 64-byte key is present only when enciphering.
      EXPECT_EQ(5, record.header.version_length);
      bool enciphered = mode.encrypt_mode != 0;
      EXPECT_EQ(enciphered ? 64 : 0, record.header.key_length);
      EXPECT_EQ(mode.encrypt_mode, record.header.encrypt_mode);
      EXPECT_EQ(mode.curve, record.header.curve);
      EXPECT_EQ(mode.compress_type, record.header.compress_type);
      for (const std::string& line : record.lines) texts.push_back(trsk_test::LineText(line));
    }
    ASSERT_EQ(static_cast<size_t>(kLines + 1), texts.size());
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(LineFor(i), texts[i]) << i;
    EXPECT_EQ("formatted 42 end", texts.back());
    EXPECT_GT(records.size(), 6u);

    if (mode.encrypt_mode) {
      // Without the right key nothing comes back.
      trsk::CTrskDecoder stranger;
      KeyPair other = KeyPair::Make(server.curve);
      stranger.SetPrivateKey(other.curve, other.private_key);
      std::vector<trsk::DecodedRecord> garbled;
      // The stranger's decoding may fail or yield garbage; the test checks only that no plain line
      // text appears.
      trsk_test::DecodeFolder(stranger, dir.Sub(L"log"), &garbled, &error);
      for (const trsk::DecodedRecord& record : garbled) {
        for (const std::string& line : record.lines)
          EXPECT_EQ(std::string::npos, line.find("line 1"));
      }
    }
  }
}

TEST(TrskRoundTripTest, EachOpenAgreesItsOwnKey) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256K1);
  Mode mode = {1, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256K1};
  std::vector<std::string> keys;
  // Two opens over the same folders, each flushed, give two hot log files and two records.
  for (int run = 0; run < 2; ++run) {
    int rc = 0;
    trsk_handle* handle = Open(dir, mode, server.PublicHex(), &rc);
    ASSERT_EQ(TRSK_OK, rc);
    trsk_write_text(handle, TRSK_LEVEL_INFO, "tag", ("run " + std::to_string(run)).c_str());
    ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
    trsk_close(handle);
  }
  std::vector<trsk::DecodedRecord> records;
  std::string error;
  ASSERT_TRUE(trsk_test::DecodeLogs(server, dir.Sub(L"log"), &records, &error)) << error;
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("run 0", trsk_test::LineText(records[0].lines.at(0)));
  EXPECT_EQ("run 1", trsk_test::LineText(records[1].lines.at(0)));

  // Differing key bytes show that each open agreed its own client key with the same server key.
  std::vector<uint8_t> first, second;
  std::vector<std::wstring> files = trsk_test::ListFiles(dir.Sub(L"log"), L"*.trsk.hot");
  ASSERT_EQ(2u, files.size());
  ASSERT_TRUE(trsk::ReadWholeFile(dir.Sub(L"log") + L"\\" + files[0], &first));
  ASSERT_TRUE(trsk::ReadWholeFile(dir.Sub(L"log") + L"\\" + files[1], &second));
  // The client key follows the 30-byte header and the 5-byte version.
  EXPECT_NE(std::vector<uint8_t>(first.begin() + 35, first.begin() + 99),
            std::vector<uint8_t>(second.begin() + 35, second.begin() + 99));
}

TEST(TrskRoundTripTest, ThreadsWriteAtTheSameTime) {
  ScratchDir dir;
  KeyPair server = KeyPair::Make(TRSK_CURVE_SECP256R1);
  int rc = 0;
  trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_ZSTD, 1, TRSK_CURVE_SECP256R1},
                             server.PublicHex(), &rc);
  ASSERT_EQ(TRSK_OK, rc);
  const int kThreads = 4, kEach = 1000;
  struct Job {
    trsk_handle* handle;
    int thread;
  } jobs[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    jobs[t] = {handle, t};
    threads[t] = CreateThread(
        nullptr, 0,
        [](void* arg) -> DWORD {
          Job* job = static_cast<Job*>(arg);
          for (int i = 0; i < kEach; ++i)
            trsk_write(job->handle, TRSK_LEVEL_INFO, "mt", "t%d i%d", job->thread, i);
          return 0;
        },
        &jobs[t], 0, nullptr);
    ASSERT_NE(nullptr, threads[t]);
  }
  // All threads must finish within 60 seconds, before the flush.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kThreads, threads, TRUE, 60000));
  for (HANDLE thread : threads) CloseHandle(thread);
  ASSERT_EQ(TRSK_OK, trsk_flush(handle, 10000));
  trsk_close(handle);

  std::vector<trsk::DecodedRecord> records;
  std::string error;
  ASSERT_TRUE(trsk_test::DecodeLogs(server, dir.Sub(L"log"), &records, &error)) << error;
  std::vector<int> next(kThreads, 0);
  for (const trsk::DecodedRecord& record : records) {
    for (const std::string& line : record.lines) {
      int thread = -1, index = -1;
      ASSERT_EQ(2, sscanf(trsk_test::LineText(line).c_str(), "t%d i%d", &thread, &index));
      // Each thread's lines in its own order, none lost, none twice.
      ASSERT_EQ(next.at(thread)++, index);
    }
  }
  // Matching next proves that every thread delivered all 1000 lines; next.at throws on a thread
  // number outside 0 to 3.
  EXPECT_EQ(std::vector<int>(kThreads, kEach), next);
}

TEST(TrskRoundTripTest, ServerKeyOffTheCurveFailsTheOpen) {
  ScratchDir dir;
  // A 64-byte key in hex that is all zeros except its last digit. Both curves must reject it at
  // the open, which then returns no handle.
  std::string not_a_point(128, '0');
  not_a_point[127] = '1';
  for (uint8_t curve : {TRSK_CURVE_SECP256K1, TRSK_CURVE_SECP256R1}) {
    int rc = 0;
    trsk_handle* handle = Open(dir, {1, TRSK_COMPRESS_ZSTD, 1, curve}, not_a_point, &rc);
    EXPECT_EQ(TRSK_ERR_KEY_AGREEMENT, rc);
    EXPECT_EQ(nullptr, handle);
  }
}

}  // namespace
