/*
 * Appends serialised records to files named <date>_<ms>__<process>__<name>.trsk.hot in log_dir and
 * keeps that folder within its limits. Write first checks the newest file once, then drops a
 * handle to a file that has lost write access. It then deletes the oldest files when the total
 * would pass max_size, rolls to a new file past max_file_size, and appends. total_size_ of -1
 * means the total is unknown and forces _CleanupSize, which recounts it. _CheckNewestFile cuts a
 * torn record off the newest file and keeps its last whole record. WrittenBeforeCrash compares a
 * cached block with that record. Expire deletes files by age.
 */
#include "monitor_sdk/trsk/trsk_log_writer.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

#include "monitor_sdk/base/file_time.h"
#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block_format.h"

namespace trsk {

namespace {

// Cleanup looks at no more than this many files per pass.
const size_t kCleanupListLimit = 50;

std::wstring Suffix(const Config& config) {
  return L"__" + config.process_name + L"__" + config.name + L".trsk.hot";
}

}  // namespace

std::vector<CLogWriter::LogFile> CLogWriter::List(size_t limit) const {
  std::vector<LogFile> files;
  std::wstring suffix = Suffix(config_);
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileW((config_.log_dir + L"\\*").c_str(), &data));
  if (!find.is_valid()) return files;
  do {
    if (!IsRegularFile(data)) continue;
    const wchar_t* under = wcsstr(data.cFileName, L"__");
    // The part from the first "__" must equal the whole suffix, so files of other processes or
    // names are never listed.
    if (!under || suffix != under) continue;
    LogFile file;
    file.name = data.cFileName;
    file.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A time before 1970 counts as the oldest.
    const int64_t written_ms = veltrin_base::FileTimeToUnixMs(data.ftLastWriteTime);
    // Clamped at 0 because last_write_ms is unsigned.
    file.last_write_ms = written_ms < 0 ? 0 : static_cast<uint64_t>(written_ms);
    files.push_back(file);
  } while ((limit == 0 || files.size() < limit) && FindNextFileW(find.get(), &data));
  return files;
}

int CLogWriter::Write(const uint8_t* bytes, size_t length, uint64_t first_stamp) {
  // The newest file is examined on the first write, before a new file may become the newest.
  if (!newest_checked_) _CheckNewestFile();
  // Mode 2 tests write access. A current file that was deleted or made read-only is dropped so
  // that a new file is started, and the total is marked unknown for a recount.
  if (file_.is_valid() && _waccess(path_.c_str(), 2) != 0) {
    file_.reset();
    current_file_size_ = 0;
    total_size_ = -1;
  }
  if (total_size_ < 0 || total_size_ + static_cast<int64_t>(length) > config_.max_size)
    _CleanupSize(length);
  // The roll check applies only to an open file, so a record larger than max_file_size still goes
  // alone into a new file.
  if (file_.is_valid() &&
      current_file_size_ + static_cast<int64_t>(length) > config_.max_file_size) {
    file_.reset();
    current_file_size_ = 0;
  }
  if (!file_.is_valid()) {
    const int rc = _StartFile(first_stamp);
    if (rc != TRSK_OK) return rc;
  }
  return _Append(bytes, length);
}

int CLogWriter::_StartFile(uint64_t first_stamp) {
  // first_stamp is in microseconds. For example, 1714550400123456 gives a name millisecond of
  // 1714550400123.
  __time64_t seconds = static_cast<__time64_t>(first_stamp / 1000000);
  struct tm local = {};
  _localtime64_s(&local, &seconds);
  uint64_t ms = first_stamp / 1000;
  // A second file started in the same millisecond takes the next one (…124), so it does not reopen
  // the file just closed. Only the previous name is compared.
  if (ms == last_name_ms_) ++ms;
  last_name_ms_ = ms;
  wchar_t path[MAX_PATH + 1];
  _snwprintf(path, MAX_PATH, L"%ls\\%04d_%02d_%02d_%llu__%ls__%ls.trsk.hot",
             config_.log_dir.c_str(), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             static_cast<unsigned long long>(ms), config_.process_name.c_str(),
             config_.name.c_str());
  // _snwprintf leaves no terminator when it clips, so one is set by hand.
  path[MAX_PATH] = L'\0';
  path_ = path;
  // Never truncated: a file of the same name holds records that are not written again.
  file_.reset(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_.is_valid()) {
    const int rc = LastErrorCode();
    printf("write cache to file ERROR, open ERROR: %d\n", static_cast<int>(GetLastError()));
    return rc;
  }
  LARGE_INTEGER zero = {}, end = {};
  // Appending starts at the end, and that offset becomes the file's current size.
  if (!SetFilePointerEx(file_.get(), zero, &end, FILE_END)) {
    const int rc = LastErrorCode();
    file_.reset();
    return rc;
  }
  current_file_size_ = end.QuadPart;
  return TRSK_OK;
}

int CLogWriter::_Append(const uint8_t* bytes, size_t length) {
  size_t done = 0;
  int rc = TRSK_OK;
  while (done < length) {
    DWORD wrote = 0;
    // Each WriteFile call takes at most 1 GiB, so the count fits a DWORD.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1 << 30));
    if (!WriteFile(file_.get(), bytes + done, chunk, &wrote, nullptr)) {
      rc = LastErrorCode();
      break;
    }
    if (wrote == 0) {
      // A successful write of zero bytes would loop forever, so it is reported as a full disk.
      rc = ENOSPC;
      break;
    }
    done += wrote;
  }
  if (done == length) {
    current_file_size_ += length;
    total_size_ += length;
    return TRSK_OK;
  }
  // A partial record would hide every record after it from a reader.
  LARGE_INTEGER cut;
  // current_file_size_ still holds the size before this record, so both the file and the write
  // position go back to there.
  cut.QuadPart = current_file_size_;
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile = cut;
  SetFileInformationByHandle(file_.get(), FileEndOfFileInfo, &end, sizeof(end));
  SetFilePointerEx(file_.get(), cut, nullptr, FILE_BEGIN);
  return rc;
}

void CLogWriter::_CleanupSize(size_t length) {
  std::vector<LogFile> files = List(kCleanupListLimit);
  if (files.empty()) return;
  // The names begin with a zero-padded date, so name order puts later days last.
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return a.name < b.name; });
  uint64_t kept = 0;
  bool deleting = false;
  // The walk keeps files from newest to oldest while they and the new length fit in max_size. From
  // the first that does not fit, it deletes that file and every older one. For example, ten 12 KiB
  // files and a 10 KiB record under 100 KiB keep seven (84 + 10 = 94) and delete three.
  for (size_t i = files.size(); i-- > 0;) {
    if (!deleting && kept + files[i].size + length <= static_cast<uint64_t>(config_.max_size)) {
      kept += files[i].size;
      continue;
    }
    deleting = true;
    DeleteFileW((config_.log_dir + L"\\" + files[i].name).c_str());
  }
  // The new record is not counted here; _Append adds its length once it is written.
  total_size_ = static_cast<int64_t>(kept);
}

void CLogWriter::Expire() {
  uint64_t now = NowUnixMs();
  // expire_days in milliseconds. A file exactly that old is deleted, because the test is <=.
  uint64_t age = static_cast<uint64_t>(config_.expire_days) * 86400000ULL;
  for (const LogFile& file : List(0)) {
    if (file.last_write_ms + age <= now)
      DeleteFileW((config_.log_dir + L"\\" + file.name).c_str());
  }
}

namespace {

// A record ends at |end|, the end of the data, or where a torn record starts: one that
// a killed run began to write and that runs past the end.
bool EndsAtTornTail(const uint8_t* data, uint64_t size, uint64_t end) {
  // Less than a fixed header left, or a header that claims more bytes than remain, counts as torn.
  // A full record or other bytes after |end| do not.
  if (end == size) return true;
  BlockHeader header;
  return size - end < kFixedHeaderSize ||
         (ReadHeader(data + end, &header) && header.RecordSize() > size - end);
}

bool WholeRecordAt(const uint8_t* data, uint64_t size, uint64_t offset, BlockHeader* header) {
  // A whole record has a readable, valid header for the bytes left, and its last byte is kTrailer.
  return offset + kFixedHeaderSize <= size && ReadHeader(data + offset, header) &&
         HeaderValid(*header, size - offset) && data[offset + header->RecordSize() - 1] == kTrailer;
}

bool ReadAt(HANDLE file, uint64_t offset, std::vector<uint8_t>* data) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  // Reads exactly data->size() bytes from |offset|; an empty vector only seeks.
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         (data->empty() || (ReadFile(file, data->data(), static_cast<DWORD>(data->size()), &got,
                                     nullptr) &&
                            got == data->size()));
}

}  // namespace

void CLogWriter::_CheckNewestFile() {
  // Set first so that the check runs once even when it returns early below.
  newest_checked_ = true;
  std::vector<LogFile> files = List(0);
  if (files.empty()) return;
  // Newest by last write time; equal times go to the later name.
  const LogFile& newest = *std::max_element(
      files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        return a.last_write_ms != b.last_write_ms ? a.last_write_ms < b.last_write_ms
                                                  : a.name < b.name;
      });
  // Opened for writing as well, so that a torn tail can be cut.
  ScopedFileHandle file(CreateFileW((config_.log_dir + L"\\" + newest.name).c_str(),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  // An unreadable file or one over 256 MiB is left as it is, and last_record_ stays empty.
  if (!file.is_valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (256 << 20)) return;
  const uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
  // The last record and a torn one after it lie in the file's tail: a record holds one
  // block. Reading the whole file instead would hold the writer back, right after an open
  // that found blocks to write out, while the application's lines have nowhere to go.
  const uint64_t longest_record = static_cast<uint64_t>(config_.block_size) + kFixedHeaderSize +
                                  255 + kPublicKeySize + 1;
  // Only the last two longest records' worth of bytes are read; a shorter file is read whole.
  uint64_t base = file_size > 2 * longest_record ? file_size - 2 * longest_record : 0;
  std::vector<uint8_t> data(static_cast<size_t>(file_size - base));
  if (!ReadAt(file.get(), base, &data)) return;
  uint64_t last = 0, end = 0;
  bool found = false;
  BlockHeader header;
  if (base > 0) {
    // Scans back from the last offset where the shortest whole record could start. It takes the
    // first 0xA1 byte that begins a whole record followed only by the data's end or a torn tail.
    for (uint64_t at = data.size() - std::min<uint64_t>(data.size(), kFixedHeaderSize + 1);;) {
      if (data[at] == 0xA1 && WholeRecordAt(data.data(), data.size(), at, &header) &&
          EndsAtTornTail(data.data(), data.size(), at + header.RecordSize())) {
        last = at;
        end = at + header.RecordSize();
        found = true;
        break;
      }
      if (at == 0) break;
      --at;
    }
    if (!found) {  // a record larger than this run's blocks: read it all
      base = 0;
      data.resize(static_cast<size_t>(file_size));
      if (!ReadAt(file.get(), 0, &data)) return;
    }
  }
  if (!found) {
    // Walks whole records from the start. When the walk stops, |end| is where the last of them
    // ends.
    for (uint64_t offset = 0; WholeRecordAt(data.data(), data.size(), offset, &header);
         offset += header.RecordSize()) {
      last = offset;
      end = offset + header.RecordSize();
      found = true;
    }
    // Damage inside the file is left alone: only a torn tail is cut below.
    if (found && !EndsAtTornTail(data.data(), data.size(), end)) return;
  }
  // Kept so that WrittenBeforeCrash can match it against a block still in the cache.
  if (found) last_record_.assign(data.begin() + last, data.begin() + end);
  // A run killed inside a write leaves the start of a record, which would hide every
  // record appended after it; its block is still in the cache and is written again.
  if (end < data.size() && (found || data.size() < kFixedHeaderSize ||
                            (ReadHeader(data.data(), &header) &&
                             header.RecordSize() > data.size()))) {
    FILE_END_OF_FILE_INFO cut = {};
    cut.EndOfFile.QuadPart = static_cast<LONGLONG>(base + end);
    SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &cut, sizeof(cut));
  }
}

bool CLogWriter::WrittenBeforeCrash(const uint8_t* block) {
  if (!newest_checked_) _CheckNewestFile();
  if (last_record_.empty()) return false;
  BlockHeader record, mine;
  // The block and the kept record are compared header field by header field.
  if (!ReadHeader(last_record_.data(), &record) || !ReadHeader(block, &mine)) return false;
  // The block got its sequence number in place just before that run wrote it.
  if (record.sequence != mine.sequence || record.first_stamp != mine.first_stamp ||
      record.last_stamp != mine.last_stamp)
    return false;
  bool same_form = record.compress_type == mine.compress_type &&
                   record.encrypt_mode == mine.encrypt_mode && record.curve == mine.curve &&
                   record.key_length == mine.key_length &&
                   record.version_length == mine.version_length &&
                   record.payload_length == mine.payload_length;
  // When the form matches, the bytes between header and trailer must match too. A different form
  // is taken on sequence and stamps alone.
  if (same_form &&
      memcmp(last_record_.data() + kFixedHeaderSize, block + kFixedHeaderSize,
             static_cast<size_t>(record.RecordSize()) - kFixedHeaderSize - 1) != 0)
    return false;
  // Cleared so that at most one block per run is taken as already written.
  last_record_.clear();
  return true;
}

}  // namespace trsk
