#include "monitor_sdk/records/record_file.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_allocation.h"
#include "monitor_sdk/base/file_util.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/util/json_value.h"

namespace veltrin {

using veltrin_base::File;
using veltrin_base::kLogError;
using veltrin_base::kLogInfo;
using veltrin_base::kLogWarning;
using veltrin_base::MemoryMappedFile;

namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kDataLengthOffset = 8;
constexpr uint64_t kFirstRecordOffset = 12;
constexpr char kMagic[4] = {'v', 'r', 'c', 'd'};
constexpr uint8_t kVersion = 1;
// Lengths and offsets in the header are signed 32-bit.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

constexpr uint32_t kOpenFlags = File::kFileOpen | File::kFileRead | File::kFileWrite |
                                File::kFileExclusiveRead | File::kFileExclusiveWrite |
                                File::kFileShareDelete;
constexpr uint32_t kCreateFlags = File::kFileCreate | File::kFileRead | File::kFileWrite |
                                  File::kFileExclusiveRead | File::kFileExclusiveWrite |
                                  File::kFileShareDelete;

}  // namespace

RecordFile::RecordFile(const veltrin_base::FilePath& path) : path_(path) {}

RecordFile::~RecordFile() { Close(); }

uint8_t* RecordFile::_Base() const { return mapping_ ? mapping_->data() : nullptr; }

int32_t RecordFile::_ReadInt32(uint64_t offset) const {
  int32_t value;
  std::memcpy(&value, _Base() + offset, sizeof(value));
  return value;
}

void RecordFile::_WriteInt32(uint64_t offset, int32_t value) {
  std::memcpy(_Base() + offset, &value, sizeof(value));
}

bool RecordFile::WasNeverInitialised(const veltrin_base::FilePath& path) {
  File file(path, File::kFileOpen | File::kFileRead);
  if (!file.IsValid()) return false;
  char magic[sizeof(kMagic)] = {};
  const int read = file.Read(0, magic, sizeof(magic));
  if (read < 0) return false;
  return read < static_cast<int>(sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0;
}

bool RecordFile::Open() {
  File file(path_, kOpenFlags);
  if (!file.IsValid()) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to init record file " << path_
                         << ", error details: "
                         << veltrin_base::FileErrorToString(file.error_details());
    return false;
  }
  mapping_ = std::make_unique<MemoryMappedFile>();
  if (!mapping_->Initialize(std::move(file), MemoryMappedFile::kReadWrite)) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to init mmap file " << path_;
    Close();
    return false;
  }
  const uint64_t mapped = static_cast<uint64_t>(mapping_->length());
  if (mapped < kHeaderSize) {
    VLT_LOG(kLogWarning) << "[Veltrin] File too small for record file " << path_;
    Close();
    return false;
  }
  if (std::memcmp(_Base(), kMagic, sizeof(kMagic)) != 0) {
    Close();
    return false;
  }
  header_ = _Base();

  // A negative data length is damage like one past the end: the records before the damage
  // are still read, up to the first bad record length, rather than the file reading empty
  // and being deleted with its records after the next upload.
  const int32_t data_length = _ReadInt32(kDataLengthOffset);
  total_ = kHeaderSize + static_cast<uint64_t>(data_length < 0 ? 0 : data_length);
  if (data_length < 0 || total_ > mapped) {
    VLT_LOG(kLogError) << "[Veltrin] Bad length data: "
                       << static_cast<int64_t>(kHeaderSize) + data_length
                       << " , actual length " << mapped;
    total_ = mapped;
  }

  if (total_ >= kHeaderSize + 4) {
    const int32_t length = _ReadInt32(kHeaderSize);
    if (length > 0 && static_cast<uint64_t>(length) + kHeaderSize + 4 <= total_) {
      const char* bytes = reinterpret_cast<const char*>(_Base() + kHeaderSize + 4);
      std::optional<JSONValue> config = ParseJson(std::string(bytes, length));
      if (config && config->GetBoolMember("is_veltrin_config").value_or(false))
        config_content_ = config->GetStringMember("veltrin_config_content").value_or("");
    }
  }

  const int32_t first = _ReadInt32(kFirstRecordOffset);
  index_ = first == 0 ? kHeaderSize : static_cast<uint64_t>(first < 0 ? 0 : first);
  if (first < 0 || index_ < kHeaderSize || index_ > total_) {
    // The records cannot be found without a sound start: the file reads as empty.
    VLT_LOG(kLogWarning) << "[Veltrin] Bad first record offset: " << first << " , total "
                         << total_ << " in " << path_;
    index_ = total_;
  }
  cursor_ = _Base() + index_;
  valid_ = true;
  writable_ = false;
  return true;
}

bool RecordFile::Create(uint64_t size, const std::string& header) {
  File file(path_, kCreateFlags);
  if (!file.IsValid()) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to create record file " << path_
                         << ", error details: "
                         << veltrin_base::FileErrorToString(file.error_details());
    return false;
  }
  // The file's bytes are written, not only its length set: appends go through the mapping,
  // and on a nearly full disk a page the disk never gave would fault in the runner thread
  // instead of refusing the record here.
  const bool sized = size >= kHeaderSize && size <= kMaxFileSize &&
                     veltrin_base::AllocateFileBytes(file.handle(), 0,
                                                     static_cast<int64_t>(size));
  mapping_ = std::make_unique<MemoryMappedFile>();
  if (!sized || !mapping_->Initialize(std::move(file), MemoryMappedFile::kReadWrite) ||
      static_cast<uint64_t>(mapping_->length()) < kHeaderSize) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to create mmap file " << path_ << " with length "
                         << size;
    Close();
    // Made here and never set up: left behind, it would only take an inode of a full disk.
    veltrin_base::DeleteFile(path_);
    return false;
  }
  valid_ = writable_ = true;
  header_ = _Base();
  total_ = static_cast<uint64_t>(mapping_->length());
  index_ = kHeaderSize;
  _WriteInt32(kFirstRecordOffset, static_cast<int32_t>(kHeaderSize));
  cursor_ = _Base() + kHeaderSize;
  header_[4] = kVersion;
  // The magic goes in last: a file without it was never set up.
  std::atomic_signal_fence(std::memory_order_release);
  std::memcpy(header_, kMagic, sizeof(kMagic));
  if (!header.empty()) _WriteConfig(header);
  return true;
}

std::string RecordFile::_ConfigText(const std::string& header) {
  JSONValue config(JSONValue::kDictionary);
  config.SetBoolMember("is_veltrin_config", true);
  config.SetStringMember("veltrin_config_content", header);
  std::string text;
  JSONWriter::Write(config, &text);
  return text;
}

uint64_t RecordFile::RecordRoom(uint64_t size, const std::string& header) {
  if (size > kMaxFileSize) size = kMaxFileSize;
  uint64_t used = kHeaderSize;
  if (!header.empty()) {
    // A config record that does not fit is left out (_WriteConfig).
    const uint64_t config = 4 + _ConfigText(header).size();
    if (used + config <= size) used += config;
  }
  return size > used + 4 ? size - used - 4 : 0;
}

void RecordFile::_WriteConfig(const std::string& header) {
  const std::string text = _ConfigText(header);
  VLT_DLOG(kLogInfo) << "[Veltrin] File config: " << text;
  if (text.empty()) return;
  if (index_ + 4 + text.size() > total_) {
    VLT_LOG(kLogWarning) << "[Veltrin] File config too large for " << path_;
    return;
  }
  if (_Append(text.data(), text.size(), true) == kAppended) config_content_ = header;
}

int RecordFile::Append(const char* bytes, size_t length) {
  return _Append(bytes, length, false);
}

int RecordFile::_Append(const char* bytes, size_t length, bool is_config) {
  if (!valid_ || !writable_) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to write in " << path_;
    return kRefused;
  }
  if (!bytes || length == 0) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to write invalid data, length = " << length;
    return kRefused;
  }
  if (!is_config) {
    const bool fits = index_ + 4 + length <= total_;
    if (first_record_pending_) {
      first_record_pending_ = false;
      if (!fits) {
        if (total_ < index_ + 4 + 1) return kFull;
        length = total_ - index_ - 4;
      }
    } else if (!fits) {
      VLT_DLOG(kLogInfo) << "[Veltrin] File is full in " << path_;
      return kFull;
    }
  }
  const uint64_t stored = 4 + length;
  _WriteInt32(index_, static_cast<int32_t>(length));
  std::memcpy(cursor_ + 4, bytes, length);
  index_ += stored;
  cursor_ += stored;
  if (is_config) _WriteInt32(kFirstRecordOffset, static_cast<int32_t>(index_));
  // The record is published by the data length only once its bytes are in place, so a
  // process killed in the middle leaves a file that ends at its last whole record.
  std::atomic_signal_fence(std::memory_order_release);
  _WriteInt32(kDataLengthOffset, static_cast<int32_t>(index_ - kHeaderSize));
  return kAppended;
}

bool RecordFile::HasNext() const { return valid_ && !writable_ && index_ + 4 <= total_; }

std::string RecordFile::ReadRecord() {
  if (!HasNext()) return std::string();
  const int32_t length = _ReadInt32(index_);
  index_ += 4;
  cursor_ += 4;
  if (length > 0 && index_ + static_cast<uint64_t>(length) <= total_) {
    std::string record(reinterpret_cast<const char*>(cursor_), length);
    index_ += length;
    cursor_ += length;
    return record;
  }
  VLT_LOG(kLogWarning) << "[Veltrin] Corrput record file, index=" << index_
                       << " , length=" << length << " , total=" << total_;
  index_ = total_;
  cursor_ = _Base() + total_;
  return std::string();
}

void RecordFile::Close() {
  mapping_.reset();
  if (valid_ && writable_) {
    File file(path_, File::kFileOpen | File::kFileWrite);
    file.SetLength(static_cast<int64_t>(index_));
  }
  valid_ = false;
  writable_ = false;
  header_ = nullptr;
  total_ = index_ = 0;
  cursor_ = nullptr;
}

}  // namespace veltrin
