// Appends serialised blocks to rolling ".trsk.hot" files and keeps the folder within its
// size and age limits. Only the writer thread uses it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_platform.h"

namespace trsk {

class CLogWriter {
 public:
  explicit CLogWriter(const Config& config) : config_(config) {}

  // TRSK_OK, or the C error number when the bytes did not all reach the file (the file is
  // then cut back to its last whole record).
  int Write(const uint8_t* bytes, size_t length, uint64_t first_stamp);
  // Deletes files last written expire_days or more ago.
  void Expire();
  // True when |block| (of an earlier run) is the record that run appended last: the run
  // ended between writing the block out and emptying it.
  bool WrittenBeforeCrash(const uint8_t* block);

  struct LogFile {
    std::wstring name;
    uint64_t size = 0;
    uint64_t last_write_ms = 0;
  };
  // The log files of this name and process; at most |limit| when it is not 0.
  std::vector<LogFile> List(size_t limit) const;

 private:
  void _CleanupSize(size_t length);
  int _StartFile(uint64_t first_stamp);
  int _Append(const uint8_t* bytes, size_t length);
  // Keeps the newest file's last record and cuts off a record torn by a crash.
  void _CheckNewestFile();

  const Config& config_;
  std::wstring path_;
  uint64_t last_name_ms_ = 0;
  ScopedFileHandle file_;
  int64_t current_file_size_ = 0;
  int64_t total_size_ = -1;
  bool newest_checked_ = false;
  std::vector<uint8_t> last_record_;
};

}  // namespace trsk
