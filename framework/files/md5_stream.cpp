// The stream half of MD5, in an object file of its own: a program that hashes no stream
// then links none of the standard library's stream and locale machinery.
#include "framework/files/md5.h"

#include <string>

namespace {

// Large blocks keep the file reads few; the digest does not depend on the block size.
constexpr size_t kReadBlock = 64 * 1024;

}  // namespace

MD5::MD5(std::ifstream& stream) {
  Reset();
  Update(stream);
}

bool MD5::Update(std::ifstream& stream) {
  if (!stream) return false;
  std::string block(kReadBlock, '\0');
  while (stream) {
    stream.read(&block[0], static_cast<std::streamsize>(block.size()));
    Update(block.data(), static_cast<size_t>(stream.gcount()));
  }
  // Running into the end sets failbit and eofbit; a failed read sets badbit or stops short
  // of the end.
  const bool whole = stream.eof() && !stream.bad();
  stream.close();
  return whole;
}
