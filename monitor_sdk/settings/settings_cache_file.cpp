/*
 * Keeps one settings text in a framed cache file: a 14-byte header, an 8-byte NUL-padded decimal
 * length, then the body. Open must succeed first, because it sets opened_, which Read, Write and
 * Reset check before they touch file_. Read and Write each hold an exclusive lock for their whole
 * run. Write cuts the file to zero length through Reset before it writes the three parts from
 * offset zero.
 */
#include "monitor_sdk/settings/settings_cache_file.h"

#include <cstring>
#include <vector>

#include "monitor_sdk/base/log_message.h"

namespace veltrin {

using veltrin_base::File;
using veltrin_base::kLogWarning;

namespace {

constexpr char kHeader[] = "vltconfig_001";
constexpr int kHeaderSize = 14;
constexpr int kLengthSize = 8;
// Seven digits and at least one NUL fit the length field.
constexpr size_t kMaxBodySize = 9999999;

}  // namespace

SettingsCacheFile::SettingsCacheFile(const veltrin_base::FilePath& path) : path_(path) {}

bool SettingsCacheFile::Open(bool create) {
  const uint32_t flags = (create ? File::kFileCreateAlways : File::kFileOpen) | File::kFileRead |
                         File::kFileWrite | File::kFileExclusiveRead | File::kFileExclusiveWrite |
                         File::kFileShareDelete;
  file_ = File(path_, flags);
  // Every other method returns false while this is false, so a failed Open leaves the object doing
  // nothing until Open succeeds.
  opened_ = file_.IsValid();
  if (!opened_) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to open cache: " << path_ << ", err_msg:"
                         << veltrin_base::FileErrorToString(file_.error_details());
  }
  return opened_;
}

bool SettingsCacheFile::Read(std::string* out) {
  if (!opened_) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to read settings cache: " << path_;
    return false;
  }
  if (file_.Lock(File::kLockExclusive) != veltrin_base::FILE_OK) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to read settings cache since can't lock file";
    return false;
  }
  bool result = false;
  // This is one byte longer than what is read and starts zeroed, so strcmp always finds a
  // terminator even when the file's header holds no NUL.
  char header[kHeaderSize + 1] = {};
  char length_field[kLengthSize + 1] = {};
  int length_read = 0;
  if (file_.Read(0, header, kHeaderSize) < kHeaderSize) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to read header.";
  } else if (std::strcmp(header, kHeader) != 0) {
    VLT_LOG(kLogWarning) << "[Veltrin] invalid config header.";
  } else if ((length_read = file_.Read(kHeaderSize, length_field, kLengthSize)) <= 0) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to read config len.";
  } else {
    int64_t length = 0;
    // Only the leading digits count, and the scan stops at the NUL padding. A field of letters or
    // "0" gives zero, and Read then returns false without a log. Eight digits with no NUL, such as
    // "99999999", still parse.
    for (int i = 0; i < length_read && length_field[i] >= '0' && length_field[i] <= '9'; ++i) {
      length = length * 10 + (length_field[i] - '0');
    }
    if (length > 0) {
      // A damaged length field must not size the buffer: what the file holds does.
      const int64_t offset = kHeaderSize + length_read;
      const int64_t present = file_.GetLength() - offset;
      // For example, a field of 40 with 11 body bytes on disk gives wanted = 11, and a negative
      // remainder is clamped to zero.
      const int64_t wanted = present < length ? (present > 0 ? present : 0) : length;
      // The extra zeroed byte ends the text, so assign below stops at the first NUL: a body of
      // "ab\0cd" reads back as "ab".
      std::vector<char> body(static_cast<size_t>(wanted) + 1, '\0');
      int64_t got = 0;
      while (got < wanted) {
        const int n = file_.Read(offset + got, body.data() + got, static_cast<int>(wanted - got));
        if (n <= 0) break;
        got += n;
      }
      out->clear();
      if (got == 0) {
        VLT_LOG(kLogWarning) << "[Veltrin] Failed to read content.";
      } else {
        out->assign(body.data());
      }
      // Read returns true even when nothing was read, with out cleared. out keeps its old value
      // only on the paths that return false.
      result = true;
    }
  }
  file_.Unlock();
  return result;
}

bool SettingsCacheFile::Write(const std::string& text) {
  if (!opened_) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to write settings cache";
    return false;
  }
  // The size is checked before locking or resetting, so a refused text leaves the previous body
  // readable.
  if (text.size() > kMaxBodySize) {
    VLT_LOG(kLogWarning) << "[Veltrin] Settings of " << text.size()
                         << " bytes do not fit the settings cache.";
    return false;
  }
  if (file_.Lock(File::kLockExclusive) != veltrin_base::FILE_OK) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to write settings cache since can't lock file";
    return false;
  }
  bool result = false;
  if (!Reset()) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to reset settings cache.";
  } else {
    char header[kHeaderSize] = {};
    std::memcpy(header, kHeader, sizeof(kHeader));
    char length_field[kLengthSize] = {};
    // After the check above this is seven digits at most. For example, 21 is written as "21"
    // followed by six NULs.
    const std::string digits = std::to_string(static_cast<uint32_t>(text.size()));
    std::memcpy(length_field, digits.data(), digits.size());
    const int size = static_cast<int>(text.size());
    result = file_.Write(0, header, kHeaderSize) == kHeaderSize &&
             file_.Write(kHeaderSize, length_field, kLengthSize) == kLengthSize &&
             file_.Write(kHeaderSize + kLengthSize, text.data(), size) == size;
    if (!result) VLT_LOG(kLogWarning) << "[Veltrin] Failed to write settings cache.";
  }
  file_.Unlock();
  return result;
}

bool SettingsCacheFile::Reset() {
  if (!opened_) {
    VLT_LOG(kLogWarning) << "[Veltrin] Failed to reset settings cache: " << path_;
    return false;
  }
  file_.SetLength(0);
  return true;
}

}  // namespace veltrin
