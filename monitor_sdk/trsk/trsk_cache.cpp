#include "monitor_sdk/trsk/trsk_cache.h"

#include <stdio.h>

#include <algorithm>
#include <string>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block_format.h"
#include "monitor_sdk/trsk/trsk_key_agreement.h"
#include "monitor_sdk/trsk/trsk_line.h"

namespace trsk {

namespace {

const DWORD kWriterWakeMs = 600000;
// How soon a write-out that failed (a full disk, a log folder gone) is tried again. Its
// blocks keep their lines meanwhile; lines that then find no block are counted.
const DWORD kRetryWakeMs = 1000;

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK* lock_;
};

// iswdigit also takes other scripts' digits, which the arithmetic below cannot read.
bool IsAsciiDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

// "<process>__<name>__<digits>....trsk.cache": the index, or -1.
int BlockIndexFromName(const Config& config, const std::wstring& file_name) {
  std::wstring prefix = config.process_name + L"__" + config.name + L"__";
  const std::wstring suffix = L".trsk.cache";
  if (file_name.size() <= prefix.size() + suffix.size() ||
      file_name.compare(0, prefix.size(), prefix) != 0 ||
      file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      !IsAsciiDigit(file_name[prefix.size()]))
    return -1;
  unsigned long index = 0;
  size_t i = prefix.size();
  for (; i < file_name.size() && IsAsciiDigit(file_name[i]); ++i) {
    index = index * 10 + (file_name[i] - L'0');
    if (index > 0xFFFF) return -1;
  }
  return file_name.compare(i, std::wstring::npos, suffix) == 0 ? static_cast<int>(index) : -1;
}

}  // namespace

CCache::CCache(const Config& config, CLogWriter* writer)
    : config_(config), writer_(writer), serializer_(config, client_key_, &tea_) {}

CCache::~CCache() {
  _Stop();
}

int CCache::Open() {
  int rc = CreateFolderTree(config_.cache_dir);
  if (rc != TRSK_OK) {
    printf("create cache dir ERROR: %d\n", rc);
    return rc;
  }
  sequence_ = 0;
  expiry_pending_ = true;
  if (config_.compress_type != 0) {
    rc = serializer_.CreateCompressor();
    if (rc != TRSK_OK) {
      printf("create shared_compressor ERROR: %d\n", rc);
      return rc;
    }
  }
  if (config_.Enciphers()) {
    rc = AgreeKey(config_.curve, config_.encrypt_mode, config_.server_key.data(), client_key_,
                  &tea_);
    if (rc != TRSK_OK) {
      printf("create shared_encryptor ERROR: %d\n", rc);
      return rc;
    }
    enciphers_ = true;
  }
  rc = _LoadBlocks();
  if (rc != TRSK_OK) {
    printf("load all cache blocks ERROR: %d\n", rc);
    return rc;
  }
  size_t largest = _LargestBlock();
  if (largest == 0) {
    printf("get max block buf len ERROR: %d\n", TRSK_ERR_SYSTEM);
    return TRSK_ERR_SYSTEM;
  }
  serializer_.SetCapacity(largest);
  // A killed run may leave every block holding lines: with none free, each new line would
  // be dropped until the writer thread had written the first of them out. One that cannot
  // be written now stays full, for the writer thread to try again.
  while (!current_ && free_.empty() && !full_.empty()) {
    std::unique_ptr<CBlock> oldest = std::move(full_.front());
    full_.pop_front();
    int written = TRSK_OK;
    const WriteOutcome outcome = _WriteOut(oldest.get(), &written);
    if (outcome == kKept) {
      full_.push_front(std::move(oldest));
      break;
    }
    if (outcome == kEmptied) current_ = std::move(oldest);
  }
  for (ScopedKernelHandle& event : events_) {
    event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event.is_valid()) return TRSK_ERR_CREATE;
  }
  running_ = true;
  thread_.reset(CreateThread(nullptr, 0, _ThreadMain, this, 0, nullptr));
  if (!thread_.is_valid()) {
    running_ = false;
    return TRSK_ERR_CREATE;
  }
  // Only the blocks left full: taking the current one as well would leave the lines
  // that follow without a block until the writer had written everything out.
  if (!full_.empty()) SetEvent(events_[kBlockFull].get());
  return TRSK_OK;
}

int CCache::_LoadBlocks() {
  size_t capacity = kLineBufferSize + 8;
  const CompressorOps* ops = CompressorFor(config_.compress_type);
  if (config_.stream_mode && ops) capacity = ops->bound(kLineBufferSize) + 8;
  overhead_ = capacity - kLineBufferSize;
  if (config_.stream_mode) line_buffer_.resize(capacity);
  work_.buffer = line_buffer_.data();
  work_.capacity = line_buffer_.size();
  work_.tea = config_.stream_mode && enciphers_ ? &tea_ : nullptr;

  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileW((config_.cache_dir + L"\\*").c_str(), &data));
  if (!find.is_valid()) return LastErrorCode();
  std::vector<int> indexes;
  do {
    if (!IsRegularFile(data)) continue;
    int index = BlockIndexFromName(config_, data.cFileName);
    if (index >= 0) indexes.push_back(index);
  } while (FindNextFileW(find.get(), &data));
  // NTFS lists names in order; other file systems need the sort to give the same result.
  std::sort(indexes.begin(), indexes.end());

  int64_t count = 0;
  for (int index : indexes) {
    std::unique_ptr<CBlock> block;
    bool extra = count >= config_.block_count;
    if (CBlock::OpenFile(config_, enciphers_ ? client_key_ : nullptr,
                         static_cast<uint16_t>(index), false, extra, &block) != TRSK_OK)
      continue;
    ++count;
    _Place(std::move(block));
  }
  for (; count < config_.block_count && count <= 0xFFFF; ++count) {
    std::unique_ptr<CBlock> block;
    const uint8_t* key = enciphers_ ? client_key_ : nullptr;
    if (CBlock::OpenFile(config_, key, static_cast<uint16_t>(count), true, false, &block) !=
        TRSK_OK) {
      block = CBlock::InMemory(config_, key, static_cast<uint16_t>(count));
      if (!block) return TRSK_ERR_MEMORY;
    }
    _Place(std::move(block));
  }
  return TRSK_OK;
}

void CCache::_Place(std::unique_ptr<CBlock> block) {
  if (block->HasData()) {
    uint64_t stamp = FirstStamp(block->base());
    auto at = std::upper_bound(full_.begin(), full_.end(), stamp,
                               [](uint64_t s, const std::unique_ptr<CBlock>& b) {
                                 return s < FirstStamp(b->base());
                               });
    full_.insert(at, std::move(block));
  } else if (!current_) {
    current_ = std::move(block);
  } else {
    free_.push_back(std::move(block));
  }
}

size_t CCache::_LargestBlock() const {
  size_t largest = current_ ? current_->size() : 0;
  for (const auto& block : free_) largest = std::max(largest, block->size());
  for (const auto& block : full_) largest = std::max(largest, block->size());
  return largest;
}

bool CCache::_AppendTo(CBlock* block, const char* line, size_t length, uint64_t stamp) {
  if (block->header_size() + PayloadLength(block->base()) + length + overhead_ + 1 >
      block->capacity())
    return false;
  return block->Append(line, length, stamp, work_) == TRSK_OK;
}

void CCache::Append(const char* line, size_t length, uint64_t stamp) {
  bool moved = false;
  {
    ExclusiveLock hold(&lock_);
    const bool kept = (_Lost().lines == 0 || _AppendLostSummary(&moved)) &&
                      _AppendLine(line, length, stamp, &moved);
    if (!kept) {
      if (guard_) guard_->NoteFirstLoss(CurrentThreadId());
      _Lost().Count(length, stamp);
    }
  }
  if (moved) SetEvent(events_[kBlockFull].get());
}

bool CCache::_AppendLine(const char* line, size_t length, uint64_t stamp, bool* moved) {
  if (current_) {
    if (_AppendTo(current_.get(), line, length, stamp)) return true;
    full_.push_back(std::move(current_));
    *moved = true;
  }
  if (free_.empty()) return false;
  current_ = std::move(free_.front());
  free_.pop_front();
  if (_AppendTo(current_.get(), line, length, stamp)) return true;
  current_->Reset();
  return false;
}

bool CCache::_AppendLostSummary(bool* moved) {
  // Every block full: not worth building a line that cannot be kept.
  if (!current_ && free_.empty()) return false;
  char text[256];
  FormatLostSummary(_Lost(), text, sizeof(text));
  char line[kLineBufferSize];
  uint64_t stamp = 0;
  const int length = BuildTextLine(config_, TRSK_LEVEL_WARNING, "trsk", text, line, &stamp);
  if (!_AppendLine(line, static_cast<size_t>(length), stamp, moved)) return false;
  _Lost().Clear();
  return true;
}

int CCache::OpenGuard() {
  if (guard_) return TRSK_OK;
  std::unique_ptr<CGuard> guard;
  const int rc = CGuard::Open(config_, &guard);
  if (rc != TRSK_OK) return rc;
  ExclusiveLock hold(&lock_);
  // What was dropped before is told of together with what an earlier run left.
  if (lost_.lines != 0) {
    guard->NoteFirstLoss(CurrentThreadId());
    guard->record()->lost.Merge(lost_);
    lost_.Clear();
  }
  guard_ = std::move(guard);
  return TRSK_OK;
}

int CCache::RequestWriteOut() {
  return SetEvent(events_[kWriteOut].get()) ? TRSK_OK : LastErrorCode();
}

int CCache::RequestWriteOutAndWait(int timeout_ms) {
  if (!SetEvent(events_[kAnsweredWriteOut].get())) return LastErrorCode();
  DWORD wait = WaitForSingleObject(events_[kWritten].get(), static_cast<DWORD>(timeout_ms));
  if (wait == WAIT_OBJECT_0) return written_result_.load();
  if (wait == WAIT_TIMEOUT) return TRSK_ERR_FLUSH_TIMEOUT;
  return LastErrorCode();
}

DWORD WINAPI CCache::_ThreadMain(void* self) {
  static_cast<CCache*>(self)->_Run();
  return 0;
}

void CCache::_Run() {
  HANDLE waits[] = {events_[kBlockFull].get(), events_[kWriteOut].get(),
                    events_[kAnsweredWriteOut].get()};
  bool retrying = false;
  for (;;) {
    DWORD wake = WaitForMultipleObjects(3, waits, FALSE, retrying ? kRetryWakeMs : kWriterWakeMs);
    // A retry only takes the blocks that wait; the current one keeps its room for lines.
    bool take_current = wake != WAIT_OBJECT_0 && !(retrying && wake == WAIT_TIMEOUT);
    bool answered = wake == WAIT_OBJECT_0 + kAnsweredWriteOut;
    std::deque<std::unique_ptr<CBlock>> taken;
    {
      ExclusiveLock hold(&lock_);
      if (!running_) return;
      if (take_current && current_) {
        current_->FlushView();
        if (current_->HasData()) {
          full_.push_back(std::move(current_));
          if (!free_.empty()) {
            current_ = std::move(free_.front());
            free_.pop_front();
          }
        }
      }
      taken.swap(full_);
    }
    const int rc = _WriteOutTaken(&taken);
    retrying = rc != TRSK_OK;
    if (answered) {
      written_result_.store(rc);
      SetEvent(events_[kWritten].get());
    }
    if (expiry_pending_) {
      expiry_pending_ = false;
      writer_->Expire();
    }
  }
}

int CCache::_WriteOutTaken(std::deque<std::unique_ptr<CBlock>>* taken) {
  int first_failure = TRSK_OK;
  while (!taken->empty()) {
    int rc = TRSK_OK;
    const WriteOutcome outcome = _WriteOut(taken->front().get(), &rc);
    if (first_failure == TRSK_OK) first_failure = rc;
    if (outcome == kKept) {
      // Older than any block that went full meanwhile: they stay in front, in order.
      ExclusiveLock hold(&lock_);
      for (auto block = taken->rbegin(); block != taken->rend(); ++block)
        full_.push_front(std::move(*block));
      taken->clear();
      break;
    }
    std::unique_ptr<CBlock> block = std::move(taken->front());
    taken->pop_front();
    if (outcome == kEmptied) {
      ExclusiveLock hold(&lock_);
      free_.push_back(std::move(block));
    }
  }
  return first_failure;
}

CCache::WriteOutcome CCache::_WriteOut(CBlock* block, int* rc) {
  *rc = TRSK_OK;
  if (block->state() == kBlockFresh || !writer_->WrittenBeforeCrash(block->base())) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    *rc = serializer_.Serialize(block, sequence_, &bytes, &length);
    if (*rc == TRSK_OK) {
      *rc = writer_->Write(bytes, length, FirstStamp(block->base()));
      // Its number is given to it again on the next try.
      if (*rc != TRSK_OK) return kKept;
    }
    // A block that cannot be serialised is emptied all the same: its lines are lost, and
    // counted with those that found no room.
    if (*rc != TRSK_OK) _CountLost(block->held());
    ++sequence_;
  }
  return block->Reset() ? kEmptied : kDropped;
}

void CCache::_CountLost(const LostLines& lines) {
  if (lines.lines == 0) return;
  ExclusiveLock hold(&lock_);
  if (guard_) guard_->NoteFirstLoss(CurrentThreadId());
  _Lost().Merge(lines);
}

void CCache::_Stop() {
  if (!thread_.is_valid()) return;
  {
    ExclusiveLock hold(&lock_);
    running_ = false;
  }
  SetEvent(events_[kWriteOut].get());
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
  _WriteLostSummary();
}

void CCache::_WriteLostSummary() {
  bool pending = false;
  {
    ExclusiveLock hold(&lock_);
    pending = _Lost().lines != 0;
  }
  if (!pending) return;
  // The summary goes to the log now, behind every line kept before it: a block file would
  // bring it there only when the same log is opened again, a memory block never. What
  // finds no room, or no disk, stays counted (in the guard, when there is one).
  std::deque<std::unique_ptr<CBlock>> taken;
  bool moved = false;
  {
    ExclusiveLock hold(&lock_);
    if (!_AppendLostSummary(&moved)) {
      taken.swap(full_);
    }
  }
  if (!taken.empty()) {
    if (_WriteOutTaken(&taken) != TRSK_OK) return;
    ExclusiveLock hold(&lock_);
    if (!_AppendLostSummary(&moved)) return;
  }
  {
    ExclusiveLock hold(&lock_);
    if (current_ && current_->HasData()) full_.push_back(std::move(current_));
    taken.swap(full_);
  }
  _WriteOutTaken(&taken);
}

}  // namespace trsk
