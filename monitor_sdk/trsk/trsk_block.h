// One cache block: a memory-mapped file in the cache folder (or, as a fallback, memory),
// so that appended lines outlive a crash of the process.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "monitor_sdk/trsk/trsk_block_format.h"
#include "monitor_sdk/trsk/trsk_compressor.h"
#include "monitor_sdk/trsk/trsk_config.h"
#include "monitor_sdk/trsk/trsk_lost_lines.h"
#include "monitor_sdk/trsk/trsk_platform.h"
#include "monitor_sdk/trsk/trsk_tea.h"

namespace trsk {

enum BlockState : uint8_t {
  kBlockFresh = 0,
  kBlockOld = 1,        // holds data from an earlier run
  kBlockOldLarge = 2,   // as kBlockOld, and its file is larger than block_size
  kBlockOldExtra = 3,   // holds data, index beyond the configured count
};

// Work space of stream-mode appends, owned by the cache.
struct LineWork {
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  const TeaKey* tea = nullptr;
};

std::wstring BlockFilePath(const Config& config, uint16_t index);

// The end of every block keeps the plain tail of an append in progress.
constexpr size_t kBlockJournalSize = 16;

class CBlock {
 public:
  ~CBlock();
  CBlock(const CBlock&) = delete;
  CBlock& operator=(const CBlock&) = delete;

  // Returns a result code; 1010 when |must_not_exist| and the file is there, 1011 when an
  // extra file holds nothing (it is deleted).
  static int OpenFile(const Config& config, const uint8_t* client_key, uint16_t index,
                      bool must_not_exist, bool extra, std::unique_ptr<CBlock>* out);
  static std::unique_ptr<CBlock> InMemory(const Config& config, const uint8_t* client_key,
                                          uint16_t index);

  // 1004 when the encoded line does not fit.
  int Append(const char* line, size_t length, uint64_t stamp, const LineWork& work);
  // False when the block is dropped (its file is gone).
  bool Reset();
  void FlushView();

  bool HasData() const { return trsk::PayloadLength(base_) != 0; }
  // The lines it holds, counted as lost should they never reach the log. A block of an
  // earlier run in compressed or enciphered form counts as one line: only the decoder
  // could tell them apart.
  const LostLines& held() const { return held_; }
  uint8_t state() const { return state_; }
  uint16_t index() const { return index_; }
  uint8_t* base() const { return base_; }
  size_t size() const { return size_; }
  // Room for header, payload and trailer.
  size_t capacity() const { return size_ - kBlockJournalSize; }
  size_t header_size() const { return header_size_; }

 private:
  CBlock(const Config& config, const uint8_t* client_key, uint16_t index);
  // Writes bytes [from, to) of the file, so that no page of the mapping is one the disk
  // has not given (a write into such a page on a full disk faults in the appending
  // thread); sets the file's end at |to|.
  int _Allocate(int64_t from, size_t to);
  int _Map(size_t size);
  void _Unmap();
  void _WriteFreshHeader();
  uint8_t* _Journal() const;
  void _RestoreCarry(uint32_t payload_length);
  void _CountEarlierLines(const BlockHeader& header);

  const Config& config_;
  const uint8_t* client_key_;
  uint8_t state_ = kBlockFresh;
  uint16_t index_;
  std::wstring path_;
  ScopedFileHandle file_;
  ScopedKernelHandle mapping_;
  uint8_t* base_ = nullptr;  // the mapping's view, or memory_
  struct Free {
    void operator()(uint8_t* memory) const { free(memory); }
  };
  std::unique_ptr<uint8_t, Free> memory_;  // a block that has no file
  size_t size_ = 0;
  size_t header_size_ = 0;
  size_t carry_ = 0;
  Compressor compressor_;
  LostLines held_;
};

}  // namespace trsk
