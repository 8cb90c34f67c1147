#include "monitor_sdk/util/file_reader.h"

#include <windows.h>

#include <vector>

namespace veltrin {

bool FileReader::Exists() const {
  return ::GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileReader::Open(std::ios_base::openmode mode) {
  // libstdc++ on MinGW opens through _wfopen-like sharing: reading and writing by others
  // stays allowed, which a live log file needs.
  stream_.open(path_.c_str(), mode | std::ios_base::in | std::ios_base::binary);
  return stream_.is_open();
}

int64_t FileReader::Size() {
  if (size_ >= 0) return size_;
  if (!stream_.is_open()) return -1;
  const std::streampos here = stream_.tellg();
  stream_.seekg(0, std::ios_base::end);
  const std::streampos end = stream_.tellg();
  stream_.seekg(here < 0 ? std::streampos(0) : here, std::ios_base::beg);
  if (end < 0) {
    stream_.clear();
    return -1;
  }
  size_ = static_cast<int64_t>(end);
  return size_;
}

size_t FileReader::Read(std::string* out, size_t maximum) {
  out->clear();
  if (!stream_.is_open() || maximum == 0) return 0;
  out->resize(maximum);
  stream_.read(&(*out)[0], static_cast<std::streamsize>(maximum));
  const std::streamsize got = stream_.gcount();
  out->resize(got > 0 ? static_cast<size_t>(got) : 0);
  // A short read at the end sets eof; clear it so that a later read sees what was added.
  if (stream_.eof()) stream_.clear();
  return out->size();
}

bool FileReader::Rewind() {
  if (!stream_.is_open()) return false;
  stream_.clear();
  stream_.seekg(0, std::ios_base::beg);
  return !stream_.fail();
}

void FileReader::Close() {
  if (stream_.is_open()) stream_.close();
}

}  // namespace veltrin
