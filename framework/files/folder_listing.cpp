#include "framework/files/folder_listing.h"

namespace Utils {

namespace {

// 4 KB: a few dozen entries of usual names, and room for one of the longest (255
// characters) after its record.
constexpr size_t kBatchBytes = 4096;

}  // namespace

CFolderListing::CFolderListing(HANDLE folder) : folder_(folder), buffer_(kBatchBytes / sizeof(LONGLONG)) {}

bool CFolderListing::ReadBatch() {
  // The first read restarts the handle's listing: a handle listed before starts over too.
  const FILE_INFO_BY_HANDLE_CLASS info_class = started_ ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
  started_ = true;
  if (!GetFileInformationByHandleEx(folder_, info_class, buffer_.data(),
                                    static_cast<DWORD>(buffer_.size() * sizeof(LONGLONG)))) {
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) error_ = error;
    ended_ = true;
    return false;
  }
  at_ = 0;
  have_batch_ = true;
  return true;
}

bool CFolderListing::Next(FolderEntry* entry) {
  for (;;) {
    if (ended_) return false;
    if (!have_batch_ && !ReadBatch()) return false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(buffer_.data());
    const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at_);
    if (record->NextEntryOffset == 0) {
      have_batch_ = false;
    } else {
      at_ += record->NextEntryOffset;
    }
    const size_t length = record->FileNameLength / sizeof(wchar_t);
    if ((length == 1 && record->FileName[0] == L'.') ||
        (length == 2 && record->FileName[0] == L'.' && record->FileName[1] == L'.')) {
      continue;
    }
    *entry = FolderEntryOfRecord(*record);
    return true;
  }
}

}  // namespace Utils
