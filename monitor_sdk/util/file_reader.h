#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace veltrin {

// Binary reads of a file that other processes may go on writing meanwhile.
class FileReader {
 public:
  explicit FileReader(std::wstring path) : path_(std::move(path)) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() { Close(); }

  bool Exists() const;
  bool Open(std::ios_base::openmode mode = std::ios_base::in | std::ios_base::binary);
  // Measured once, at the first call; -1 when the file cannot be measured.
  int64_t Size();
  // Up to maximum bytes from the current position; out holds exactly those bytes.
  size_t Read(std::string* out, size_t maximum);
  // Back to the first byte; the measured size stays.
  bool Rewind();
  void Close();

 private:
  std::wstring path_;
  int64_t size_ = -1;
  std::ifstream stream_;
};

}  // namespace veltrin
