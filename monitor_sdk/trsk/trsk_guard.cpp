#include "monitor_sdk/trsk/trsk_guard.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "monitor_sdk/trsk/trsk.h"

namespace trsk {

namespace {

const char kGuardMagic[8] = {'T', 'R', 'S', 'K', 'G', 'R', 'D', '1'};
const DWORD kGuardFileSize = kPageSize;
static_assert(sizeof(GuardRecord) <= kGuardFileSize, "the record fits the file");

void CopyText(char* out, size_t capacity, const char* text) {
  snprintf(out, capacity, "%s", text ? text : "");
}

int WriteBack(HANDLE file) {
  char page[kGuardFileSize] = {};
  DWORD got = 0, wrote = 0;
  if (!ReadFile(file, page, sizeof(page), &got, nullptr)) return LastErrorCode();
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !WriteFile(file, page, sizeof(page), &wrote, nullptr))
    return LastErrorCode();
  return wrote == sizeof(page) ? TRSK_OK : ENOSPC;
}

}  // namespace

std::wstring GuardFilePath(const Config& config) {
  return config.cache_dir + L"\\" + config.process_name + L"__" + config.name + L".trsk.guard";
}

int CGuard::Open(const Config& config, std::unique_ptr<CGuard>* out) {
  std::unique_ptr<CGuard> guard(new CGuard);
  // No write sharing: two processes of one name and log would count into one record.
  guard->file_.reset(CreateFileW(GuardFilePath(config).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!guard->file_.is_valid()) return LastErrorCode();
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(guard->file_.get(), &size)) return LastErrorCode();
  const bool had_record = size.QuadPart >= static_cast<LONGLONG>(sizeof(GuardRecord));
  // The count is written when lines are dropped, which is when the disk is likely full: the
  // whole page is written first (what it holds, then zeros), rather than grown by the
  // mapping, so that the disk has given it and a write to it cannot fault.
  const int rc = WriteBack(guard->file_.get());
  if (rc != TRSK_OK) {
    guard->file_.reset();
    if (created) DeleteFileW(GuardFilePath(config).c_str());
    return rc;
  }
  guard->mapping_.reset(
      CreateFileMappingW(guard->file_.get(), nullptr, PAGE_READWRITE, 0, kGuardFileSize, nullptr));
  if (!guard->mapping_.is_valid()) return LastErrorCode();
  guard->record_ = static_cast<GuardRecord*>(
      MapViewOfFile(guard->mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kGuardFileSize));
  if (!guard->record_) return LastErrorCode();
  GuardRecord* record = guard->record_;
  if (!had_record || memcmp(record->magic, kGuardMagic, sizeof(kGuardMagic)) != 0) {
    *record = GuardRecord();
    memcpy(record->magic, kGuardMagic, sizeof(kGuardMagic));
  }
  record->user_id = GuardUserId();
  record->pid = config.pid;
  CopyText(record->process_name, sizeof(record->process_name), GuardProcessName());
  *out = std::move(guard);
  return TRSK_OK;
}

CGuard::~CGuard() {
  if (record_) UnmapViewOfFile(record_);
}

void CGuard::NoteFirstLoss(uint32_t thread_id) {
  if (record_->lost.lines != 0) return;
  record_->thread_id = thread_id;
  GuardThreadName(record_->thread_name, sizeof(record_->thread_name));
}

}  // namespace trsk
