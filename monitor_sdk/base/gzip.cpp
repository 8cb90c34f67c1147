/*
 * Compresses a whole string into one gzip member with zlib deflate. The output grows in fixed
 * chunks until deflate reports the stream finished. Any zlib failure, or an input too long for
 * zlib's 32-bit length field, gives an empty string.
 */
#include "monitor_sdk/base/gzip.h"

#include <zlib.h>

#include <climits>

namespace veltrin_base {

namespace {

constexpr size_t kChunk = 8192;
constexpr int kGzipWindowBits = 31;  // 32 KiB window with gzip header and trailer

}  // namespace

std::string GzipCompress(const std::string& input) {
  // avail_in is a uInt, so a longer input cannot be described to one z_stream; the function
  // returns empty rather than compress only part of it.
  if (input.size() > UINT_MAX) return std::string();
  z_stream stream = {};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return std::string();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());

  std::string output;
  int result;
  // Each pass appends kChunk bytes, lets deflate fill them with Z_FINISH, then trims the unused
  // tail. A completely filled chunk means deflate may have more to write, so the loop repeats. For
  // example, 50000 random bytes take about seven passes, and the last one ends with Z_STREAM_END.
  do {
    const size_t used = output.size();
    output.resize(used + kChunk);
    stream.next_out = reinterpret_cast<Bytef*>(&output[used]);
    stream.avail_out = static_cast<uInt>(kChunk);
    result = deflate(&stream, Z_FINISH);
    output.resize(used + kChunk - stream.avail_out);
  } while (stream.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR));

  // The zlib state is released on both paths, before the result is checked.
  deflateEnd(&stream);
  // Any result short of Z_STREAM_END leaves the member unfinished, so the partial output is
  // dropped.
  if (result != Z_STREAM_END) return std::string();
  return output;
}

}  // namespace veltrin_base
