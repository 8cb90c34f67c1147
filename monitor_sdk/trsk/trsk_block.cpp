#include "monitor_sdk/trsk/trsk_block.h"

#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "monitor_sdk/base/file_allocation.h"
#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

namespace {

// Smaller files from an earlier run are taken as fresh, whatever they hold.
const uint64_t kMinDataFileSize = 16384;

// An enciphered stream-mode append rewrites the plain tail of the payload (the carry)
// before the payload length covers the new bytes. The last bytes of the block keep the
// plain tail until then, so that a process killed in between leaves a readable block:
// "TRJ1", the payload length before the append, the carry length, the carry.
const uint8_t kJournalMagic[4] = {'T', 'R', 'J', '1'};
const size_t kCarryAt = 9;

}  // namespace

std::wstring BlockFilePath(const Config& config, uint16_t index) {
  wchar_t path[MAX_PATH + 32];
  _snwprintf(path, sizeof(path) / sizeof(path[0]), L"%ls\\%ls__%ls__%05hu.trsk.cache",
             config.cache_dir.c_str(), config.process_name.c_str(), config.name.c_str(), index);
  path[sizeof(path) / sizeof(path[0]) - 1] = L'\0';
  return path;
}

CBlock::CBlock(const Config& config, const uint8_t* client_key, uint16_t index)
    : config_(config), client_key_(client_key), index_(index) {}

CBlock::~CBlock() {
  _Unmap();
}

int CBlock::OpenFile(const Config& config, const uint8_t* client_key, uint16_t index,
                     bool must_not_exist, bool extra, std::unique_ptr<CBlock>* out) {
  std::unique_ptr<CBlock> block(new CBlock(config, client_key, index));
  block->path_ = BlockFilePath(config, index);
  const wchar_t* path = block->path_.c_str();
  if (must_not_exist && _waccess(path, 2) == 0) return TRSK_ERR_BLOCK_EXISTS;
  block->file_.reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!block->file_.is_valid()) return LastErrorCode();
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  if (extra) {
    uint8_t head[kFixedHeaderSize];
    DWORD got = 0;
    BlockHeader header;
    if (!ReadFile(block->file_.get(), head, sizeof(head), &got, nullptr) || got != sizeof(head) ||
        !ReadHeader(head, &header) || header.payload_length == 0) {
      block->file_.reset();
      DeleteFileW(path);
      return TRSK_ERR_BLOCK_EMPTY;
    }
  }
  if (config.stream_mode && config.compress_type != 0) {
    int rc = block->compressor_.Create(config.compress_type);
    if (rc != TRSK_OK) {
      printf("create cache-block compressor ERROR: %d\n", rc);
      return rc;
    }
  }
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(block->file_.get(), &file_size)) return LastErrorCode();
  uint64_t had = static_cast<uint64_t>(file_size.QuadPart);
  size_t size = had > static_cast<uint64_t>(config.block_size) ? static_cast<size_t>(had)
                                                               : config.block_size;
  // A shorter file is not grown by the mapping: see _Allocate.
  int rc = had < size ? block->_Allocate(static_cast<int64_t>(had), size) : TRSK_OK;
  if (rc == TRSK_OK) rc = block->_Map(size);
  if (rc != TRSK_OK) {
    block->file_.reset();
    // A block file made for this open and never set up would only take space.
    if (created) DeleteFileW(path);
    return rc;
  }
  BlockHeader header;
  if (had >= kMinDataFileSize && ReadHeader(block->base_, &header) &&
      HeaderValid(header, size) && header.payload_length != 0) {
    block->state_ = extra ? kBlockOldExtra
                          : size > static_cast<size_t>(config.block_size) ? kBlockOldLarge
                                                                          : kBlockOld;
    block->header_size_ = header.HeaderSize();
    block->_RestoreCarry(header.payload_length);
    block->_CountEarlierLines(header);
  } else {
    // What the file held is not needed, and an earlier run may have left pages the disk
    // never gave; a larger file is cut to block_size on the way.
    if (had > 0) {
      block->_Unmap();
      rc = block->_Allocate(0, config.block_size);
      if (rc == TRSK_OK) rc = block->_Map(config.block_size);
      if (rc != TRSK_OK) return rc;
    }
    block->_WriteFreshHeader();
  }
  *out = std::move(block);
  return TRSK_OK;
}

std::unique_ptr<CBlock> CBlock::InMemory(const Config& config, const uint8_t* client_key,
                                         uint16_t index) {
  std::unique_ptr<CBlock> block(new CBlock(config, client_key, index));
  block->memory_.reset(static_cast<uint8_t*>(calloc(1, config.block_size)));
  if (!block->memory_) return nullptr;
  block->base_ = block->memory_.get();
  block->size_ = config.block_size;
  if (config.stream_mode && config.compress_type != 0 &&
      block->compressor_.Create(config.compress_type) != TRSK_OK)
    return nullptr;
  block->_WriteFreshHeader();
  return block;
}

int CBlock::_Allocate(int64_t from, size_t to) {
  return veltrin_base::AllocateFileBytes(file_.get(), from, static_cast<int64_t>(to))
             ? TRSK_OK
             : LastErrorCode();
}

int CBlock::_Map(size_t size) {
  uint64_t wide = size;
  mapping_.reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READWRITE,
                                    static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide),
                                    nullptr));
  if (!mapping_.is_valid()) return LastErrorCode();
  base_ = static_cast<uint8_t*>(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!base_) {
    int rc = LastErrorCode();
    mapping_.reset();
    return rc;
  }
  size_ = size;
  return TRSK_OK;
}

void CBlock::_Unmap() {
  if (base_ && !memory_) {
    UnmapViewOfFile(base_);
    base_ = nullptr;
  }
  mapping_.reset();
}

void CBlock::_WriteFreshHeader() {
  header_size_ = WriteFreshHeader(config_, client_key_, base_);
  state_ = kBlockFresh;
}

uint8_t* CBlock::_Journal() const {
  return base_ + size_ - kBlockJournalSize;
}

void CBlock::_RestoreCarry(uint32_t payload_length) {
  const uint8_t* journal = _Journal();
  uint32_t before;
  memcpy(&before, journal + 4, 4);
  size_t carry = journal[8];
  if (memcmp(journal, kJournalMagic, 4) != 0 || before != payload_length || carry == 0 ||
      carry > 7 || carry > payload_length ||
      header_size_ + payload_length > size_ - kBlockJournalSize)
    return;
  memcpy(base_ + header_size_ + payload_length - carry, journal + kCarryAt, carry);
}

void CBlock::_CountEarlierLines(const BlockHeader& header) {
  held_.bytes = header.payload_length;
  held_.first_stamp = header.first_stamp;
  held_.last_stamp = header.last_stamp;
  held_.lines = 1;
  if (header.compress_type != 0 || header.Enciphered()) return;
  // Plain lines end with one newline each (a text may hold more).
  const uint8_t* payload = base_ + header_size_;
  const uint64_t newlines = static_cast<uint64_t>(
      std::count(payload, payload + header.payload_length, static_cast<uint8_t>('\n')));
  held_.lines = std::max<uint64_t>(newlines, 1);
}

void CBlock::FlushView() {
  if (!memory_ && base_) FlushViewOfFile(base_, 0);
}

int CBlock::Append(const char* line, size_t length, uint64_t stamp, const LineWork& work) {
  if (length > static_cast<size_t>(kLineBufferSize)) return TRSK_ERR_ARGUMENT;
  uint8_t* payload = base_ + header_size_;
  uint32_t p = PayloadLength(base_);
  size_t c = carry_;
  size_t n = length;
  size_t new_carry = c;
  const uint8_t* encoded = reinterpret_cast<const uint8_t*>(line);
  if (config_.stream_mode) {
    if (c > 0) memcpy(work.buffer, payload + p - c, c);
    if (compressor_.valid()) {
      int rc = compressor_.Compress(line, length, work.buffer + c, work.capacity - c, &n, false);
      if (rc != TRSK_OK) {
        printf("compress data when append ERROR: %d\n", rc);
        return TRSK_ERR_COMPRESS;
      }
      encoded = work.buffer;
    } else if (c > 0 || work.tea) {
      memcpy(work.buffer + c, line, length);
      encoded = work.buffer;
    }
    if (work.tea) new_carry = TeaEncipher(*work.tea, work.buffer, c + n);
  } else {
    c = 0;
  }
  if (header_size_ + p + n + 1 > capacity()) return TRSK_ERR_BLOCK_FULL;
  if (c > 0) {
    uint8_t* journal = _Journal();
    memcpy(journal + kCarryAt, payload + p - c, c);
    memcpy(journal + 4, &p, 4);
    journal[8] = static_cast<uint8_t>(c);
    memcpy(journal, kJournalMagic, 4);
  }
  // New bytes first: touching a new page of the mapping can take long, and until the
  // length moves the carry must stay as it is.
  memcpy(payload + p, encoded + c, n);
  memcpy(payload + p - c, encoded, c);
  if (p == 0) SetFirstStamp(base_, stamp);
  SetPayloadLength(base_, p + static_cast<uint32_t>(n));
  SetLastStamp(base_, stamp);
  carry_ = new_carry;
  held_.Count(length, stamp);
  return TRSK_OK;
}

bool CBlock::Reset() {
  if (state_ == kBlockOldExtra) {
    _Unmap();
    file_.reset();
    DeleteFileW(path_.c_str());
    return false;
  }
  // A block of an earlier run: its lines are written out, and the file is set up as a
  // fresh one (cut to block_size), written whole, since that run may have left pages the
  // disk never gave.
  if (state_ == kBlockOld || state_ == kBlockOldLarge) {
    _Unmap();
    if (_Allocate(0, config_.block_size) != TRSK_OK || _Map(config_.block_size) != TRSK_OK) {
      file_.reset();
      DeleteFileW(path_.c_str());
      return false;
    }
  }
  BlockHeader header;
  if (state_ != kBlockFresh || !ReadHeader(base_, &header) || !HeaderValid(header, size_)) {
    _WriteFreshHeader();
  } else {
    SetPayloadLength(base_, 0);
    SetFirstStamp(base_, 0);
    SetLastStamp(base_, 0);
  }
  memset(_Journal(), 0, kBlockJournalSize);
  carry_ = 0;
  held_.Clear();
  compressor_.Reset();
  return true;
}

}  // namespace trsk
