#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/memory_mapped_file.h"

namespace veltrin {

// The records of one type that one process cached, in a memory-mapped file of fixed size:
//   0  "vrcd", 4 version 1, 5 three zero bytes,
//   8  data length (int32: bytes in use after the header),
//   12 first record offset (int32: past the config record; 16 without one; 0 reads as 16),
//   16 records, each an int32 length L > 0 and L bytes.
// The header always tells how much of the file is in use, so the file of a process that
// died is read up to its last whole record. Every length read from disk is checked
// against the file: a damaged file yields the records before the damage.
class RecordFile {
 public:
  enum AppendResult {
    kAppended = 0,
    kFull = 1,
    kRefused = 2,
  };

  explicit RecordFile(const veltrin_base::FilePath& path);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // An existing file, for reading.
  bool Open();
  // A new file of size bytes, for appending; a non-empty header text becomes the config
  // record.
  bool Create(uint64_t size, const std::string& header);
  int Append(const char* bytes, size_t length);
  bool HasNext() const;
  // Empty text when the data is corrupt; reading ends there.
  std::string ReadRecord();
  // A written file is cut to its used length.
  void Close();

  // True only for a file that opens and lacks the magic: its writer died before setting it
  // up, and it will never open as a record file.
  static bool WasNeverInitialised(const veltrin_base::FilePath& path);
  // The longest record that a new file of size bytes with this header text holds whole.
  static uint64_t RecordRoom(uint64_t size, const std::string& header);

  const veltrin_base::FilePath& path() const { return path_; }
  uint64_t total() const { return total_; }
  const std::string& config_content() const { return config_content_; }

 private:
  int _Append(const char* bytes, size_t length, bool is_config);
  static std::string _ConfigText(const std::string& header);
  void _WriteConfig(const std::string& header);
  uint8_t* _Base() const;
  int32_t _ReadInt32(uint64_t offset) const;
  void _WriteInt32(uint64_t offset, int32_t value);

  std::unique_ptr<veltrin_base::MemoryMappedFile> mapping_;
  veltrin_base::FilePath path_;
  bool valid_ = false;
  bool writable_ = false;
  uint8_t* header_ = nullptr;
  bool first_record_pending_ = true;
  uint64_t total_ = 0;
  uint64_t index_ = 0;
  uint8_t* cursor_ = nullptr;
  std::string config_content_;
};

}  // namespace veltrin
