// The ring of cache blocks of one open log and the writer thread that moves full blocks
// into the log files.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "monitor_sdk/trsk/trsk.h"
#include "monitor_sdk/trsk/trsk_block.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_guard.h"
#include "monitor_sdk/trsk/trsk_lost_lines.h"
#include "monitor_sdk/trsk/trsk_log_writer.h"
#include "monitor_sdk/trsk/trsk_platform.h"
#include "monitor_sdk/trsk/trsk_serializer.h"
#include "monitor_sdk/trsk/trsk_tea.h"

namespace trsk {

class CCache {
 public:
  CCache(const Config& config, CLogWriter* writer);
  // Stops the writer thread; the current block stays in its file, unless lines were
  // dropped: then the summary and everything before it are written to the log first.
  ~CCache();
  CCache(const CCache&) = delete;
  CCache& operator=(const CCache&) = delete;

  int Open();
  // A line that finds no block with room is dropped and counted; the count goes into the
  // log as one summary line before the next line that is kept.
  void Append(const char* line, size_t length, uint64_t stamp);
  // From then on the count is kept in the guard file (see CGuard).
  int OpenGuard();
  int RequestWriteOut();
  int RequestWriteOutAndWait(int timeout_ms);

 private:
  enum { kBlockFull, kWriteOut, kAnsweredWriteOut, kWritten, kEventCount };

  int _LoadBlocks();
  void _Place(std::unique_ptr<CBlock> block);
  size_t _LargestBlock() const;
  bool _AppendTo(CBlock* block, const char* line, size_t length, uint64_t stamp);
  // Into the current block, or a free one when it has no room; sets |moved| when the
  // current block went to the full list. Under the lock.
  bool _AppendLine(const char* line, size_t length, uint64_t stamp, bool* moved);
  bool _AppendLostSummary(bool* moved);
  LostLines& _Lost() { return guard_ ? guard_->record()->lost : lost_; }
  // Writes the block to the log unless a killed run already did, then empties it: it may
  // take lines again, or it is dropped (its file is gone). A block whose bytes did not
  // reach the log is kept as it is. |rc|: TRSK_OK, or a failure's C error number.
  enum WriteOutcome { kEmptied, kDropped, kKept };
  WriteOutcome _WriteOut(CBlock* block, int* rc);
  // Writes the taken blocks out in order; those from the first failed one on go back to
  // the front of the full list. The first failure's C error number, or TRSK_OK.
  int _WriteOutTaken(std::deque<std::unique_ptr<CBlock>>* taken);
  // Lines of a block that will never reach the log, into the dropped count.
  void _CountLost(const LostLines& lines);
  // At close, after the writer thread: the dropped summary, with every line before it.
  void _WriteLostSummary();
  static DWORD WINAPI _ThreadMain(void* self);
  void _Run();
  void _Stop();

  const Config& config_;
  CLogWriter* writer_;
  std::deque<std::unique_ptr<CBlock>> free_;
  std::deque<std::unique_ptr<CBlock>> full_;
  std::unique_ptr<CBlock> current_;
  uint8_t client_key_[kPublicKeySize] = {};
  bool enciphers_ = false;
  TeaKey tea_;
  uint16_t sequence_ = 0;
  std::vector<uint8_t> line_buffer_;
  size_t overhead_ = 0;
  LineWork work_;
  CSerializer serializer_;
  LostLines lost_;
  std::unique_ptr<CGuard> guard_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  bool running_ = false;
  bool expiry_pending_ = true;
  // What the last answered write-out came to, for the flush that waits on it.
  std::atomic<int> written_result_{TRSK_OK};
  ScopedKernelHandle events_[kEventCount];
  ScopedKernelHandle thread_;
};

}  // namespace trsk
