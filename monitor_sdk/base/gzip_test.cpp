/*
 * Checks GzipCompress three ways. It compares exact bytes for empty input. It round-trips outputs
 * of several chunks through a local inflate helper. It also writes input and output pairs to disk
 * for a separate Python check.
 */
#include "monitor_sdk/base/gzip.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>

namespace veltrin_base {
namespace {

// Inflates with gzip-only framing, the same window setting the compressor uses. It returns marker
// text instead of data on failure, so a mismatch shows in the EXPECT_EQ message. Bytes left over
// after the member also count as corrupt.
std::string Gunzip(const std::string& data) {
  z_stream stream = {};
  if (inflateInit2(&stream, 31) != Z_OK) return "<init failed>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int result = Z_OK;
  // The loop runs while inflate returns Z_OK, draining up to 4096 bytes per pass. Z_BUF_ERROR or
  // any error ends it and yields "<corrupt>".
  while (result == Z_OK) {
    char buffer[4096];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END && stream.avail_in == 0 ? out : "<corrupt>";
}

std::string RandomBytes(size_t n) {
  // The fixed seed gives the same bytes every run, so failures repeat and the Python samples stay
  // stable.
  std::mt19937 random(1234);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(GzipTest, EmptyInputIsTheTwentyByteEmptyMember) {
  // Header (no name, no time, OS byte of a Windows build of zlib), the empty final
  // block, CRC-32 and length of nothing.
  const std::string expected("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x0a"
                             "\x03\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00",
                             20);
  EXPECT_EQ(expected, GzipCompress(""));
}

TEST(GzipTest, OutputPastOneChunkRoundTrips) {
  const std::string input = RandomBytes(50000);  // incompressible: about 6 chunks out
  const std::string packed = GzipCompress(input);
  // Output above two chunks proves the compress loop ran at least three passes.
  ASSERT_GT(packed.size(), 8192u * 2);
  EXPECT_EQ(input, Gunzip(packed));

  // A large input that shrinks to well under one chunk covers the opposite case: many input bytes,
  // one output pass.
  const std::string text(300000, 'x');
  EXPECT_EQ(text, Gunzip(GzipCompress(text)));
}

// Leaves input and output pairs for the Python check that ctest runs next.
TEST(GzipTest, WritesSamplesForPython) {
  ::CreateDirectoryW(L"gzip_samples", nullptr);
  // The samples cover empty, short text, incompressible and highly repetitive input. Each is
  // written as "<index>.bin" with its "<index>.gz".
  const std::string samples[] = {"", "{\"event\":\"install\",\"stage\":3}", RandomBytes(50000),
                                 std::string(100000, 'a')};
  int i = 0;
  for (const std::string& input : samples) {
    const std::string base = "gzip_samples/" + std::to_string(i++);
    std::ofstream(base + ".bin", std::ios::binary) << input;
    std::ofstream(base + ".gz", std::ios::binary) << GzipCompress(input);
  }
  // After the loop, i equals the number of samples written, so the Python side knows how many
  // pairs to read.
  std::ofstream("gzip_samples/count") << i;
}

}  // namespace
}  // namespace veltrin_base
