// Lines per second and bytes on disk per line of the trsk log against a plain file, for
// one million 100-byte lines. The time counted is the application thread's.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_decoder.h"
#include "monitor_sdk/trsk/trsk_test_support.h"

namespace {

// The same million lines go to every run below.
const int kLines = 1000000;
// A marker line written after the timed part; it is left out of the line count.
const char kEndLine[] = "end of the run";

double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// Each line starts with "CRecordService::Record id=<i> ", gets words until it reaches at least 100
// characters, then is cut to exactly 100. The word index is (i * 7 + w * 3) % 10: for i = 1 the
// first word is words[7], "failed".
std::vector<std::string> MakeLines() {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  const char* words[] = {"request", "upload", "settings", "record", "cache", "timer", "ok",
                         "failed", "retry", "bytes"};
  for (int i = 0; i < kLines; ++i) {
    std::string line = "CRecordService::Record id=" + std::to_string(i) + " ";
    for (int w = 0; line.size() < 100; ++w) {
      line += words[(i * 7 + w * 3) % 10];
      line += ' ';
    }
    line.resize(100);
    lines.push_back(line);
  }
  return lines;
}

// Sums the sizes of the files in dir that match pattern, joining the high and low 32-bit halves. A
// file whose attributes cannot be read adds nothing.
uint64_t FolderBytes(const std::wstring& dir, const wchar_t* pattern) {
  uint64_t total = 0;
  for (const std::wstring& name : trsk_test::ListFiles(dir, pattern)) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW((dir + L"\\" + name).c_str(), GetFileExInfoStandard, &data))
      total += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return total;
}

struct Result {
  double seconds = 0;
  double flush_seconds = 0;
  uint64_t bytes = 0;
  size_t lines_on_disk = 0;
  // Summary lines are not counted in lines_on_disk; their numbers are added here instead.
  long long dropped = 0;  // as the log's summary lines tell
};

// fwrite buffers, so seconds covers handing the bytes to the C runtime and flush_seconds covers
// fclose. Each line takes 101 bytes with its newline. lines_on_disk is set to the input count, not
// read back.
Result Plain(const std::vector<std::string>& lines, const std::wstring& dir) {
  Result result;
  std::wstring path = dir + L"\\plain.log";
  FILE* file = _wfopen(path.c_str(), L"wb");
  double start = Seconds();
  for (const std::string& line : lines) {
    fwrite(line.data(), 1, line.size(), file);
    fputc('\n', file);
  }
  result.seconds = Seconds() - start;
  start = Seconds();
  fclose(file);
  result.flush_seconds = Seconds() - start;
  result.bytes = FolderBytes(dir, L"plain.log");
  result.lines_on_disk = lines.size();
  return result;
}

// stream_mode 1 is labelled stream mode and 0 block mode in main. With encrypt_mode 0 no curve is
// passed; otherwise the server's public key in hex is used.
Result Trsk(const std::vector<std::string>& lines, const std::wstring& dir, int stream_mode,
            int64_t cache_size, const trsk_test::KeyPair& server,
            uint8_t compress_type = TRSK_COMPRESS_ZSTD, uint8_t encrypt_mode = 1) {
  Result result;
  std::string key = server.PublicHex();
  trsk_handle* handle = nullptr;
  int rc = trsk_open(&handle, 0, 0, L"default", L"bench", (dir + L"\\log").c_str(), 4 << 20,
                     1 << 30, 7, (dir + L"\\cache").c_str(), 65536, cache_size, "1.0.0",
                     stream_mode, 0, 1, compress_type, encrypt_mode,
                     encrypt_mode ? TRSK_CURVE_SECP256K1 : 0, key.c_str());
  // On failure the Result stays all zero.
  if (rc != TRSK_OK) {
    printf("trsk_open failed: %d\n", rc);
    return result;
  }
  // Only the write calls are timed, which is the application thread's share; the flush is timed
  // separately.
  double start = Seconds();
  for (const std::string& line : lines) trsk_write_text(handle, TRSK_LEVEL_INFO, "veltrin", line.c_str());
  result.seconds = Seconds() - start;
  start = Seconds();
  trsk_flush(handle, 60000);
  result.flush_seconds = Seconds() - start;
  // The count of lines dropped at the end of the run goes before the next line kept.
  trsk_write_text(handle, TRSK_LEVEL_INFO, "veltrin", kEndLine);
  trsk_flush(handle, 60000);
  trsk_close(handle);
  // Only the *.trsk.hot files in the log folder are counted as bytes on disk.
  result.bytes = FolderBytes(dir + L"\\log", L"*.trsk.hot");

  // Decodes with the server's private key and counts what actually reached the disk. A decode
  // error is printed, and the lines read before it still count.
  trsk::CTrskDecoder decoder;
  decoder.SetPrivateKey(server.curve, server.private_key);
  std::vector<trsk::DecodedRecord> records;
  std::string error;
  if (!trsk_test::DecodeFolder(decoder, dir + L"\\log", &records, &error))
    printf("decode failed: %s\n", error.c_str());
  for (const trsk::DecodedRecord& record : records) {
    for (const std::string& line : record.lines) {
      // A non-negative count marks a summary line; those counts add to dropped. Every other line
      // except the end marker counts as on disk.
      const long long dropped = trsk_test::DroppedCount(line);
      if (dropped >= 0) {
        result.dropped += dropped;
      } else if (trsk_test::LineText(line) != kEndLine) {
        ++result.lines_on_disk;
      }
    }
  }
  return result;
}

// The xN column is this run's write time over plain's, so 2.00 means twice as slow. Bytes per line
// print 0 when no line reached the disk.
void Print(const char* name, const Result& r, const Result& plain) {
  printf("%-44s %10.0f lines/s  %7.1f ns/line  x%5.2f plain  %6.2f bytes/line on disk  "
         "%7zu lines on disk  %7lld dropped  flush %.3f s\n",
         name, kLines / r.seconds, r.seconds * 1e9 / kLines, r.seconds / plain.seconds,
         r.lines_on_disk ? static_cast<double>(r.bytes) / r.lines_on_disk : 0.0,
         r.lines_on_disk, r.dropped, r.flush_seconds);
}

}  // namespace

int main() {
  std::vector<std::string> lines = MakeLines();
  // One key pair serves every encrypted run and its decoding.
  trsk_test::KeyPair server = trsk_test::KeyPair::Make(TRSK_CURVE_SECP256K1);
  // Each run gets its own scratch folder, so FolderBytes and DecodeFolder see only that run's
  // files.
  trsk_test::ScratchDir plain_dir, stream_dir, block_dir, big_stream_dir, big_block_dir,
      tea_dir, zstd_dir, bare_dir;
  Result plain = Plain(lines, plain_dir.path());
  Print("plain fwrite", plain, plain);
  // 196608 is 3 * 65536, the "3 x 64 KiB" of the label.
  Print("trsk stream mode, 3 x 64 KiB cache", Trsk(lines, stream_dir.path(), 1, 196608, server),
        plain);
  Print("trsk block mode, 3 x 64 KiB cache", Trsk(lines, block_dir.path(), 0, 196608, server),
        plain);
  Print("trsk stream mode, 64 x 64 KiB cache",
        Trsk(lines, big_stream_dir.path(), 1, 64 * 65536, server), plain);
  Print("trsk block mode, 64 x 64 KiB cache",
        Trsk(lines, big_block_dir.path(), 0, 64 * 65536, server), plain);
  // Where the application thread's time goes.
  Print("trsk stream mode, TEA only", Trsk(lines, tea_dir.path(), 1, 64 * 65536, server,
                                           TRSK_COMPRESS_NONE, 1), plain);
  // Compression on and encryption off; the next run turns both off, so the three runs split the
  // time between the two.
  Print("trsk stream mode, zstd only", Trsk(lines, zstd_dir.path(), 1, 64 * 65536, server,
                                            TRSK_COMPRESS_ZSTD, 0), plain);
  Print("trsk stream mode, neither", Trsk(lines, bare_dir.path(), 1, 64 * 65536, server,
                                          TRSK_COMPRESS_NONE, 0), plain);
  return 0;
}
