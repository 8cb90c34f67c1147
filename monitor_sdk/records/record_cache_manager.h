#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/records/batch_claims.h"
#include "monitor_sdk/records/core_config.h"
#include "monitor_sdk/records/record_file.h"
#include "monitor_sdk/records/record_process_locks.h"
#include "monitor_sdk/records/record_upload_body.h"

namespace veltrin {

// The fields of a record file name "<type>_<time>_<counter>_<pid>_0".
struct RecordFileName {
  int type = 0;
  long time = 0;
  int counter = 0;
  long pid = 0;
};
// False unless all four numbers are read.
bool ParseRecordFileName(const std::wstring& name, RecordFileName* parsed);

// The records of one aid on disk until the monitoring service has acknowledged them:
//   <work dir>\prepare\<aid>\<type>\  files this process appends to, one per type;
//   <work dir>\ready\<aid>\<type>\    closed files waiting for upload.
// Every operation runs on the owning core's main runner.
class RecordCacheManager {
 public:
  RecordCacheManager(int64_t aid, const CoreConfig& config, const std::string& upload_url,
                     const std::wstring& pid_text, uint64_t cache_file_size,
                     int64_t max_report_size);
  RecordCacheManager(const RecordCacheManager&) = delete;
  RecordCacheManager& operator=(const RecordCacheManager&) = delete;
  ~RecordCacheManager();

  // A record longer than record_room() is refused with a log line: cut, it would no
  // longer be JSON and would be dropped at upload. Once a new cache file could not be made
  // for want of space, no other is tried until the disk has more room than then: each try
  // writes a file's worth of bytes before the disk refuses them, which made a burst on a
  // full disk take minutes. The records refused meanwhile are counted in one line.
  void SaveRecord(int32_t type, const std::string& record);
  // Takes the process's lock (once; it may wait up to half a second for another instance),
  // as the first record file does: a caller may take it before a lock of its own.
  void LockProcessForRecords();
  // Writes the line counting the records refused since the last one, if any. A run of
  // refusals writes one at its first record, at most one a second after, and one at its
  // end, so that a kill leaves little uncounted. On any thread.
  void CountRefusedRecords();
  // The longest record a new cache file holds whole under the current header.
  uint64_t record_room() const { return record_room_; }
  void CloseTypeFile(int32_t type);
  void MoveAllToReady();
  // One batch: whole ready files with one header text, within the size limit once the
  // first record is in. With a record service the files are taken out of the ready folder
  // for the time of the upload (BatchClaims), so that no other process sends them too. The
  // ready folder is first held to kMaxReadyBytes, oldest files first. max_bytes, when
  // given, limits this batch below the maximum report size.
  void ReadReadyRecords(std::vector<std::string>* records, RecordBatchHeader* header,
                        std::optional<int64_t> max_bytes = std::nullopt);
  // The batch just read is not sent: its files wait in the ready folder again.
  void ReturnBatch() { _ReturnBatchFiles(); }
  // Success: the batch's files are deleted, or marked so that no process sends them again.
  // Failure: they go back to the ready folder.
  void DeleteUploadedFiles(bool success);
  void UpdateRecordContext(const std::map<std::string, std::string>& context);
  // Signed end to end: a negative size from the settings must not read as a huge one;
  // a batch then holds one file.
  void SetMaxReportSize(int64_t bytes) { max_report_size_ = bytes; }
  // Null for the self-monitoring core: no process lock, no adoption.
  void SetRecordService(RecordProcessLocks* service) { record_service_ = service; }

  const veltrin_base::FilePath& prepare_dir() const { return prepare_dir_; }
  const veltrin_base::FilePath& ready_dir() const { return ready_dir_; }
  const veltrin_base::FilePath& claims_dir() const { return claims_.root(); }
  void DropClaimLockForTesting() { claims_.DropLockForTesting(); }

  // The bytes that may wait in the aid's ready folder while uploads fail: past them the
  // oldest files go, so that a long offline spell does not fill the disk.
  static constexpr int64_t kMaxReadyBytes = int64_t{50} << 20;
  // Unix seconds.
  void SetClockForTesting(std::function<int64_t()> now) { now_ = std::move(now); }

 private:
  struct CacheHeader {
    std::string app_version;
    std::string os_version;
    std::string context;
    std::string channel;
  };

  veltrin_base::FilePath _NewCachePath(int32_t type);
  std::string _BuildCacheHeader() const;
  void _MoveToReady(int32_t type, const veltrin_base::FilePath& path);
  void _CloseAndMove(int32_t type);
  RecordBatchHeader _ParseBatchHeader(const std::string& text) const;
  void _CheckInvalidFile(const veltrin_base::FilePath& path);
  void _RemoveOldFiles(int64_t age);
  void _MovePidCacheToReady();
  std::vector<veltrin_base::FilePath> _ListReadyFiles();
  void _HoldReadyToCap(std::vector<veltrin_base::FilePath>* listed);
  bool _Claims() const { return record_service_ != nullptr; }
  // Gives taken files back to the ready folder and forgets the batch.
  void _ReturnBatchFiles();
  bool _RoomForNewFile() const;

  std::wstring pid_text_;
  uint64_t cache_file_size_;
  int64_t max_report_size_;
  veltrin_base::FilePath prepare_dir_;
  veltrin_base::FilePath ready_dir_;
  std::map<int32_t, std::unique_ptr<RecordFile>> open_files_;
  RecordProcessLocks* record_service_ = nullptr;
  bool context_changed_ = false;
  int64_t first_failure_time_ = 0;
  bool cleanup_done_ = false;
  std::vector<veltrin_base::FilePath> batch_files_;
  CacheHeader current_header_;
  uint64_t record_room_ = 0;
  std::set<veltrin_base::FilePath> undeletable_;
  // Deleted after an upload yet still listed: another handle keeps the name alive, and
  // Wine even lets it be opened again. Forgotten once the listing no longer shows it.
  std::set<veltrin_base::FilePath> deleted_;
  // Only with a record service, whose lock files tell when a taker has ended.
  BatchClaims claims_;
  std::function<int64_t()> now_;
  // Free bytes when a new file was last refused for want of space; unset while files are
  // made.
  std::optional<uint64_t> full_at_;
  // Counted on any thread: a release counts while a store runs.
  std::atomic<uint64_t> refused_{0};
  std::atomic<uint64_t> counted_at_ms_{0};
};

}  // namespace veltrin
