/*
 * Keeps one aid's records on disk until an upload succeeds. SaveRecord appends each record to one
 * open cache file per type under the prepare folder. A full file, a context change, a close
 * request or the destructor closes the file and moves it to the ready folder. ReadReadyRecords
 * gathers whole ready files with one header text into a batch, claiming them when a record service
 * is set, and adopts cache files left by ended processes first. DeleteUploadedFiles then deletes
 * the batch or gives it back, and after failures spanning more than an hour it removes old ready
 * files. File names carry type, time, counter and pid, read back for ordering, cleanup and
 * adoption.
 */
#include "monitor_sdk/records/record_cache_manager.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <optional>
#include <utility>

#include "monitor_sdk/base/file_enumerator.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/number_text.h"
#include "monitor_sdk/base/string_conversion.h"
#include "monitor_sdk/records/own_names.h"
#include "monitor_sdk/state/sdk_clock.h"
#include "monitor_sdk/util/json_value.h"
#include "monitor_sdk/util/string_printf.h"

namespace veltrin {

using veltrin_base::FileEnumerator;
using veltrin_base::FilePath;
using veltrin_base::kLogError;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;

namespace {

// Processes given the same pid text write names that differ only here, and one's file
// moved to ready would replace the other's of the same name: each starts its count in a
// range of its own, told by its system process id.
int FirstFileCounter() { return static_cast<int>((::GetCurrentProcessId() / 4) % 32768) << 16; }

// Shared by every manager of the process, so that two cores never make the same name.
std::atomic<int> g_file_counter{FirstFileCounter()};

// After the first failed upload, failures within this many seconds of it do nothing; the first
// failure after them triggers a cleanup and restarts the wait.
constexpr int64_t kFailureGraceSeconds = 3600;
// The first cleanup removes ready files older than 172800 seconds (two days); later ones use 86400
// (one day).
constexpr int64_t kFirstCleanupAge = 172800;
constexpr int64_t kLaterCleanupAge = 86400;

// std::map iterates in key order, so the same context always yields the same text.
// UpdateRecordContext relies on that text comparison to tell a real change.
std::string RecordContextText(const std::map<std::string, std::string>& context) {
  JSONValue object(JSONValue::kDictionary);
  for (const auto& entry : context) object.SetStringMember(entry.first, entry.second);
  std::string text;
  JSONWriter::Write(object, &text);
  return text;
}

// Leaves the system error of a failed deletion for the log line that follows.
bool DeleteKeepingError(const FilePath& path) {
  DWORD error = 0;
  if (veltrin_base::DeleteFileWithError(path, &error)) return true;
  ::SetLastError(error);
  return false;
}

// Type directories are named by the decimal number, so type 5 lives in "...\5".
std::wstring TypeText(int32_t type) { return std::to_wstring(type); }

// Below this beside a file's size a failed creation is taken for want of space: a file
// system needs some room of its own for a new file.
constexpr uint64_t kSpaceMargin = 65536;
// Bounds how often CountRefusedRecords runs while SaveRecord keeps refusing records.
constexpr uint64_t kCountEveryMs = 1000;

// Unknown reads as plenty: the creation itself then tells.
uint64_t FreeBytesAt(const FilePath& dir) {
  ULARGE_INTEGER free = {};
  // UINT64_MAX makes both _RoomForNewFile and the margin check in SaveRecord treat an unreadable
  // disk as having room.
  if (!::GetDiskFreeSpaceExW(dir.value().c_str(), &free, nullptr, nullptr)) return UINT64_MAX;
  return free.QuadPart;
}

}  // namespace

namespace {

// The count of numbers read.
int ScanRecordFileName(const std::wstring& name, RecordFileName* fields) {
  // The numbers are zeroed and fields are set only for the numbers read, so a short read leaves
  // the later fields at their defaults. At most four are asked for, in the order type, time,
  // counter, pid, which leaves out the trailing "_0" of the names _NewCachePath writes.
  int64_t numbers[4] = {};
  const int read = veltrin_base::ReadUnderscoreNumbers(name, numbers, 4, nullptr);
  if (read > 0) fields->type = static_cast<int>(numbers[0]);
  if (read > 1) fields->time = static_cast<decltype(fields->time)>(numbers[1]);
  if (read > 2) fields->counter = static_cast<int>(numbers[2]);
  if (read > 3) fields->pid = static_cast<decltype(fields->pid)>(numbers[3]);
  return read;
}

}  // namespace

bool ParseRecordFileName(const std::wstring& name, RecordFileName* parsed) {
  RecordFileName fields;
  // Fields are filled into a local first, so a name that fails leaves *parsed untouched.
  if (ScanRecordFileName(name, &fields) != 4) return false;
  *parsed = fields;
  return true;
}

RecordCacheManager::RecordCacheManager(int64_t aid, const CoreConfig& config,
                                       const std::string& /*upload_url*/,
                                       const std::wstring& pid_text, uint64_t cache_file_size,
                                       int64_t max_report_size)
    : pid_text_(pid_text),
      cache_file_size_(cache_file_size),
      max_report_size_(max_report_size),
      prepare_dir_(config.work_dir.Append(L"prepare").Append(std::to_wstring(aid))),
      ready_dir_(config.work_dir.Append(L"ready").Append(std::to_wstring(aid))),
      claims_(config.work_dir, aid, ready_dir_, pid_text),
      now_(&UnixSeconds) {
  // A failed creation is only logged; a missing directory then shows up as failed file creations
  // or moves.
  const bool prepare_made = veltrin_base::CreateDirectory(prepare_dir_);
  const bool ready_made = veltrin_base::CreateDirectory(ready_dir_);
  if (!prepare_made || !ready_made) {
    VLT_LOG(kLogError) << "[Veltrin] Failed to create cache/ready dir path in "
                       << config.work_dir;
  }
  // The header fields must be set before record_room_ is computed, because the room of a file
  // depends on the header's length.
  current_header_.app_version = config.app_version;
  current_header_.os_version = config.os_version;
  current_header_.channel = config.channel;
  // An empty context map leaves the context text empty, and the header then omits the key.
  if (!config.record_context.empty())
    current_header_.context = RecordContextText(config.record_context);
  record_room_ = RecordFile::RecordRoom(cache_file_size_, _BuildCacheHeader());
}

RecordCacheManager::~RecordCacheManager() {
  // First the refusals are counted, then open files are closed and moved so their records survive,
  // and last any claimed batch is given back.
  CountRefusedRecords();
  MoveAllToReady();
  // A batch whose answer never came: the next process sends it.
  _ReturnBatchFiles();
}

void RecordCacheManager::_ReturnBatchFiles() {
  // Without a record service the batch files were never taken out of the ready folder, so there is
  // nothing to give back.
  if (_Claims()) {
    for (const FilePath& path : batch_files_) claims_.Return(path);
  }
  batch_files_.clear();
}

FilePath RecordCacheManager::_NewCachePath(int32_t type) {
  // The lock is taken before the process's first record file exists, so that no other
  // process adopts the file while this one appends to it.
  LockProcessForRecords();
  // For example, type 3 at second 1700000000 with counter 65536 and pid text "1234" gives
  // "3_1700000000_65536_1234_0". fetch_add is atomic across managers and returns the old value, so
  // no two names share a counter. AddOwnName lets _MovePidCacheToReady skip the file while this
  // process writes it.
  const std::wstring name =
      StringPrintf(L"%d_%ld_%d_%ls_0", type, static_cast<long>(now_()),
                   g_file_counter.fetch_add(1), pid_text_.c_str());
  AddOwnName(name);
  const FilePath dir = prepare_dir_.Append(TypeText(type));
  // A failure is logged and the path is still returned; the file creation in SaveRecord then fails
  // and is counted as refused.
  if (!veltrin_base::CreateDirectory(dir))
    VLT_LOG(kLogError) << "[Veltrin] Failed to create type cache dir path " << dir;
  return dir.Append(name);
}

// app_version and os_version are always written; context and channel only when non-empty.
// ReadReadyRecords groups files by comparing this text byte for byte, and _ParseBatchHeader reads
// it back.
std::string RecordCacheManager::_BuildCacheHeader() const {
  JSONValue header(JSONValue::kDictionary);
  header.SetStringMember("app_version", current_header_.app_version);
  header.SetStringMember("os_version", current_header_.os_version);
  if (!current_header_.context.empty())
    header.SetStringMember("context", current_header_.context);
  if (!current_header_.channel.empty())
    header.SetStringMember("channel", current_header_.channel);
  std::string text;
  JSONWriter::Write(header, &text);
  return text;
}

void RecordCacheManager::LockProcessForRecords() {
  // A no-op without a record service, as for the self-monitoring core.
  if (record_service_) record_service_->LockCurrentProcess();
}

void RecordCacheManager::SaveRecord(int32_t type, const std::string& record) {
  // The check is against the room of a fresh file, so any record that passes always fits a new
  // one. The unchecked Append further down relies on that.
  if (record.size() > record_room_) {
    VLT_LOG(kLogError) << "[Veltrin] Drop one record of type " << type << ": " << record.size()
                       << " bytes do not fit in a cache file";
    return;
  }
  auto open = open_files_.find(type);
  if (open != open_files_.end()) {
    // After a context change the open file of this type is closed and moved, and the record goes
    // to a new file that carries the new header.
    if (context_changed_) {
      _CloseAndMove(type);
      context_changed_ = false;
    } else {
      // kAppended ends the call. kFull closes the file and falls through to a new one. Any other
      // result drops the record.
      const int result = open->second->Append(record.data(), record.size());
      if (result == RecordFile::kAppended) return;
      if (result != RecordFile::kFull) {
        VLT_LOG(kLogError) << "[Veltrin] failed to save one record for type " << type;
        return;
      }
      _CloseAndMove(type);
    }
  }
  // While the disk is taken for full, no creation is tried. The refusal is counted and the line is
  // written at most once per kCountEveryMs.
  if (!_RoomForNewFile()) {
    ++refused_;
    // counted_at_ms_ starts at 0, so once the system has been up a second, the first refusal of a
    // run is written at once.
    if (::GetTickCount64() - counted_at_ms_ >= kCountEveryMs) CountRefusedRecords();
    return;
  }
  const FilePath path = _NewCachePath(type);
  auto file = std::make_unique<RecordFile>(path);
  // On failure the name is released and the record counted as refused. The run is marked full only
  // below one file plus margin: with 1 MiB files, free space under 1114112 bytes sets full_at_.
  if (!file->Create(cache_file_size_, _BuildCacheHeader())) {
    ForgetOwnName(path.BaseName().value());
    ++refused_;
    const uint64_t free = FreeBytesAt(prepare_dir_);
    // Counted at once: the first of a run, or a failure other than want of space.
    if (free < cache_file_size_ + kSpaceMargin) full_at_ = free;
    CountRefusedRecords();
    return;
  }
  // The first file made after a full run ends the run, so the count of its remaining refusals is
  // written now.
  if (full_at_) {
    full_at_.reset();
    CountRefusedRecords();
  }
  // Within the room of a new file: stored whole.
  file->Append(record.data(), record.size());
  // Any earlier entry for this type was erased by _CloseAndMove above, so no open file is
  // replaced.
  open_files_[type] = std::move(file);
}

bool RecordCacheManager::_RoomForNewFile() const {
  if (!full_at_) return true;
  const uint64_t free = FreeBytesAt(prepare_dir_);
  // Both a whole file's room and more free space than at the refusal are needed. For example,
  // refused at 500000 free with 1 MiB files, creation is tried again only at 1048576 free or more.
  return free >= cache_file_size_ && free > *full_at_;
}

void RecordCacheManager::CountRefusedRecords() {
  // exchange reads and clears in one step, so a record refused on another thread meanwhile goes
  // into the next line, never into two.
  const uint64_t refused = refused_.exchange(0);
  if (refused == 0) return;
  if (refused == 1) {
    VLT_LOG(kLogError) << "[Veltrin] Drop one record because failure of creating file";
  } else {
    VLT_LOG(kLogError) << "[Veltrin] Drop " << refused
                       << " records because failure of creating file";
  }
  counted_at_ms_ = ::GetTickCount64();
}

void RecordCacheManager::_CloseAndMove(int32_t type) {
  auto open = open_files_.find(type);
  if (open == open_files_.end()) return;
  // The path is copied before the erase below destroys the RecordFile that owns it.
  const FilePath path = open->second->path();
  open->second->Close();
  _MoveToReady(type, path);
  open_files_.erase(open);
}

void RecordCacheManager::CloseTypeFile(int32_t type) { _CloseAndMove(type); }

void RecordCacheManager::MoveAllToReady() {
  for (auto& open : open_files_) {
    const FilePath path = open.second->path();
    open.second->Close();
    _MoveToReady(open.first, path);
  }
  // The map is cleared after the loop, not erased from inside it, so the loop's iterators stay
  // valid.
  open_files_.clear();
}

void RecordCacheManager::_MoveToReady(int32_t type, const FilePath& path) {
  // Closed: one left behind by a failed move is taken along by a later pass.
  ForgetOwnName(path.BaseName().value());
  const FilePath dir = ready_dir_.Append(TypeText(type));
  if (!veltrin_base::CreateDirectory(dir))
    VLT_LOG(kLogError) << "[Veltrin] Failed to create type ready dir path " << dir;
  // The base name is kept, so the time and counter in it still order the ready file and date it
  // for cleanup. A failed move is only logged.
  const FilePath destination = dir.Append(path.BaseName());
  if (veltrin_base::Move(path, destination)) {
    VLT_DLOG(kLogInfo) << "[Veltrin] move file " << path << " to " << destination;
  } else {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to move file " << path;
  }
}

void RecordCacheManager::UpdateRecordContext(const std::map<std::string, std::string>& context) {
  const std::string text = RecordContextText(context);
  // An unchanged text changes nothing. Otherwise the flag makes SaveRecord rotate an open file,
  // and the room is recomputed because the header's length has changed.
  if (text == current_header_.context) return;
  VLT_DLOG(kLogInfo) << "[Veltrin] Record context changes";
  current_header_.context = text;
  context_changed_ = true;
  record_room_ = RecordFile::RecordRoom(cache_file_size_, _BuildCacheHeader());
}

// Lists ready\<aid> recursively, skipping files marked undeletable and files deleted after an
// upload. deleted_ shrinks to the entries the listing still shows.
std::vector<FilePath> RecordCacheManager::_ListReadyFiles() {
  FileEnumerator files(ready_dir_, true, FileEnumerator::kFiles);
  std::vector<FilePath> listed;
  std::set<FilePath> still_deleted;
  for (FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    if (deleted_.count(path)) still_deleted.insert(path);
    if (!undeletable_.count(path) && !deleted_.count(path)) listed.push_back(std::move(path));
  }
  deleted_.swap(still_deleted);
  return listed;
}

void RecordCacheManager::_HoldReadyToCap(std::vector<FilePath>* listed) {
  struct Waiting {
    FilePath path;
    RecordFileName name;
    int64_t size;
  };
  std::vector<Waiting> waiting;
  int64_t total = 0;
  for (const FilePath& path : *listed) {
    RecordFileName name;
    if (!ParseRecordFileName(path.BaseName().value(), &name)) continue;
    const int64_t size = veltrin_base::FileSizeOf(path);
    waiting.push_back({path, name, size});
    total += size;
  }
  // Files whose names do not parse are neither counted nor deleted. For example, with 60 MiB
  // waiting against a cap of 50 << 20 = 52428800 bytes, and oldest files of 4 and 8 MiB, both go
  // and 48 MiB remain.
  if (total <= kMaxReadyBytes) return;
  std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
    if (a.name.time != b.name.time) return a.name.time < b.name.time;
    return a.name.counter < b.name.counter;
  });
  std::set<FilePath> dropped;
  for (const Waiting& file : waiting) {
    if (total <= kMaxReadyBytes) break;
    // A file that cannot be deleted still counts toward the total, and the next oldest is tried.
    if (!DeleteKeepingError(file.path)) {
      VLT_PLOG(kLogWarning) << "[Veltrin] Failed to remove file over the ready cap: " << file.path;
      continue;
    }
    VLT_LOG(kLogWarning) << "[Veltrin] Ready files pass " << kMaxReadyBytes
                         << " bytes: dropped the oldest, " << file.path << " (" << file.size
                         << " bytes)";
    dropped.insert(file.path);
    total -= file.size;
  }
  // Dropped files are removed from the listing, so the batch never tries to open them.
  listed->erase(std::remove_if(listed->begin(), listed->end(),
                               [&dropped](const FilePath& path) { return dropped.count(path) > 0; }),
                listed->end());
}

void RecordCacheManager::ReadReadyRecords(std::vector<std::string>* records,
                                          RecordBatchHeader* header,
                                          std::optional<int64_t> max_bytes) {
  // The smaller bound wins: max_bytes 100000 with a 1 MiB report size limits the batch to 100000
  // bytes.
  const int64_t limit = max_bytes ? std::min(*max_bytes, max_report_size_) : max_report_size_;
  // Caches of ended processes are adopted first, so their files can join this very batch.
  _MovePidCacheToReady();
  records->clear();
  // The previous batch is forgotten here without being given back, so DeleteUploadedFiles or
  // ReturnBatch must come between two reads.
  batch_files_.clear();

  std::vector<FilePath> listed = _ListReadyFiles();
  _HoldReadyToCap(&listed);
  std::optional<std::string> batch_header;
  uint64_t byte_count = 0;
  for (const FilePath& listed_path : listed) {
    FilePath path = listed_path;
    if (_Claims()) {
      // A claim may move the file, so the claimed path is the one read and remembered, while the
      // listed path is the one checked for invalidity.
      path = claims_.Claim(listed_path);
      if (path.empty()) continue;  // taken by another process, or held open there
    }
    RecordFile file(path);
    if (!file.Open()) {
      if (_Claims()) claims_.Return(path);
      _CheckInvalidFile(listed_path);
      continue;
    }
    if (!records->empty() && (file.config_content() != *batch_header ||
                              static_cast<int64_t>(byte_count + file.total()) > limit)) {
      file.Close();
      if (_Claims()) claims_.Return(path);
      break;
    }
    while (file.HasNext()) {
      std::string record = file.ReadRecord();
      // Empty records are skipped, and the batch header comes from the file holding the first
      // non-empty record.
      if (record.empty()) continue;
      if (records->empty()) batch_header = file.config_content();
      byte_count += record.size();
      records->push_back(std::move(record));
    }
    VLT_LOG(kLogInfo) << "[Veltrin] Read full data in " << path;
    file.Close();
    // A file without records still joins the batch, so it is deleted along with it.
    batch_files_.push_back(path);
  }
  if (records->empty()) {
    // Files without records wait in the ready folder for a batch that has some.
    if (_Claims()) _ReturnBatchFiles();
    return;
  }
  // The header is optional; when given, each field comes from the batch's stored text.
  if (header) {
    const RecordBatchHeader parsed = _ParseBatchHeader(*batch_header);
    header->app_version = parsed.app_version;
    header->os_version = parsed.os_version;
    header->context = parsed.context;
    header->channel = parsed.channel;
  }
  VLT_LOG(kLogInfo) << "[Veltrin] Try to upload record: " << records->size()
                    << ", size: " << byte_count << " bytes.";
}

// Each field starts from the current header and is replaced only by a non-empty string member of
// the stored text. Unparsable text yields the current values.
RecordBatchHeader RecordCacheManager::_ParseBatchHeader(const std::string& text) const {
  RecordBatchHeader header;
  header.app_version = current_header_.app_version;
  header.os_version = current_header_.os_version;
  header.context = current_header_.context;
  header.channel = current_header_.channel;
  std::optional<JSONValue> parsed = ParseJson(text);
  if (!parsed || !parsed->is_dictionary()) return header;
  const auto take = [&parsed](const char* key, std::string* field) {
    std::optional<std::string> value = parsed->GetStringMember(key);
    if (value && !value->empty()) *field = *value;
  };
  take("app_version", &header.app_version);
  take("os_version", &header.os_version);
  take("context", &header.context);
  take("channel", &header.channel);
  return header;
}

void RecordCacheManager::_CheckInvalidFile(const FilePath& path) {
  RecordFileName name;
  if (!ParseRecordFileName(path.BaseName().value(), &name)) return;
  int64_t length;
  {
    veltrin_base::File file(path, veltrin_base::File::kFileOpen | veltrin_base::File::kFileRead);
    if (!file.IsValid()) return;
    length = file.GetLength();
  }
  // Only a file that opens and is empty, or longer than a cache file can be, is deleted. Files
  // that fail for other reasons stay for a later pass.
  if (length != 0 && static_cast<uint64_t>(length) <= cache_file_size_) return;
  if (DeleteKeepingError(path)) {
    VLT_LOG(kLogInfo) << "[Veltrin] Remove invalid file " << path;
  } else {
    VLT_PLOG(kLogWarning) << "[Veltrin] Failed to remove invalid file: " << path;
  }
}

void RecordCacheManager::DeleteUploadedFiles(bool success) {
  // Deleted paths go into deleted_, so a listing that still shows them skips them. A failure also
  // resets the upload failure timer.
  if (success) {
    for (const FilePath& path : batch_files_) {
      if (DeleteKeepingError(path)) {
        VLT_LOG(kLogInfo) << "[Veltrin] Deleted uploaded file " << path;
        deleted_.insert(path);
      } else {
        VLT_PLOG(kLogWarning) << "[Veltrin] Failed to delete uploaded file " << path;
        // Its records must never be sent twice: by this process, nor by the next one.
        undeletable_.insert(path);
        if (_Claims()) claims_.MarkSent(path);
      }
    }
    first_failure_time_ = 0;
    batch_files_.clear();
    return;
  }
  // A failed upload gives the files back before the timer is checked. For example, a first failure
  // at t=1000 sets the timer, one at 4000 waits (3000 ≤ 3600), and one at 4601 cleans up and
  // resets it.
  _ReturnBatchFiles();
  const int64_t now = now_();
  if (first_failure_time_ == 0) {
    first_failure_time_ = now;
    return;
  }
  if (now - first_failure_time_ <= kFailureGraceSeconds) return;
  first_failure_time_ = 0;
  // The first cleanup uses the two-day age and later ones the one-day age.
  _RemoveOldFiles(cleanup_done_ ? kLaterCleanupAge : kFirstCleanupAge);
  cleanup_done_ = true;
}

// Only the ready folder is swept. Names that do not parse are logged and kept.
void RecordCacheManager::_RemoveOldFiles(int64_t age) {
  VLT_LOG(kLogInfo) << "[Veltrin] Remove old files for " << age;
  const int64_t now = now_();
  std::vector<FilePath> old_files;
  FileEnumerator files(ready_dir_, true, FileEnumerator::kFiles);
  for (FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    const std::wstring base = path.BaseName().value();
    RecordFileName name;
    const int scanned = ScanRecordFileName(base, &name);
    if (scanned != 4) {
      VLT_LOG(kLogWarning) << "[Veltrin] Invalid old file  = " << path.BaseName()
                           << ", return code: " << scanned;
      continue;
    }
    const int64_t waited = now - name.time;
    // A time in the future (waited < 0) also counts as old.
    if (waited < 0 || waited > age) old_files.push_back(path);
  }
  VLT_LOG(kLogInfo) << "[Veltrin] Remove old files number = " << old_files.size();
  for (const FilePath& path : old_files) {
    if (!DeleteKeepingError(path)) {
      VLT_PLOG(kLogWarning) << "[Veltrin] Failed to remove old file: " << path;
      // An undeletable file is remembered, so listings stop offering it.
      undeletable_.insert(path);
    }
  }
}

void RecordCacheManager::_MovePidCacheToReady() {
  if (!record_service_) return;
  std::vector<int64_t> live;
  // Fills live with the pids of processes still running. On failure nothing is returned or moved.
  if (!record_service_->CollectDeadProcessCaches(&live)) {
    // Another process's batch in flight would be sent twice, a live writer's file moved
    // from under it: both wait for a pass that can tell.
    VLT_LOG(kLogWarning) << "[Veltrin] Cannot tell which processes are live; no batch is "
                            "returned and no cache file moved";
    return;
  }
  // Gives back the batches that ended processes had claimed and never resolved.
  claims_.ReturnEnded(live);
  FileEnumerator files(prepare_dir_, true, FileEnumerator::kFiles);
  for (FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    RecordFileName name;
    if (!ParseRecordFileName(path.BaseName().value(), &name)) continue;
    bool is_live = false;
    for (int64_t pid : live) is_live = is_live || pid == name.pid;
    // A live process's file is skipped unless it has this process's pid text and is not one of
    // this process's own names, such as a file left by another process with the same pid text.
    if (is_live && (std::to_wstring(name.pid) != pid_text_ || IsOwnName(path.BaseName().value())))
      continue;
    // Appended to by a live process that has the same pid text, or whose lock is gone.
    if (veltrin_base::IsHeldOpen(path)) continue;
    // A writer that died between creating the file and setting it up left a file that
    // would fail to open at every batch read.
    if (RecordFile::WasNeverInitialised(path)) {
      if (DeleteKeepingError(path)) {
        VLT_LOG(kLogInfo) << "[Veltrin] Remove uninitialised cache file " << path;
      } else {
        VLT_PLOG(kLogWarning) << "[Veltrin] Failed to remove uninitialised cache file " << path;
      }
      continue;
    }
    VLT_DLOG(kLogInfo) << "[Veltrin] Move a pid: " << name.pid
                       << " cache file into ready directory.";
    // The file keeps its name, so the type read from that name picks its ready subfolder.
    _MoveToReady(name.type, path);
  }
}

}  // namespace veltrin
