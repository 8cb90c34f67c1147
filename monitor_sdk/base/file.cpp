/*
 * Wraps a Win32 file handle: _Open turns the flag bits into CreateFileW's disposition, access and
 * sharing, and records a failure as both the raw system code and a negative FileError instead of
 * throwing. Reads and writes take explicit offsets through OVERLAPPED, so they never depend on the
 * handle's file pointer. Lock and Unlock cover the same whole-file range. Moves hand the handle
 * over and clear the source's locked flag.
 */
#include "monitor_sdk/base/file.h"

#include <climits>
#include <utility>

#include "monitor_sdk/base/log_message.h"

namespace veltrin_base {

namespace {

constexpr DWORD kDiskResourcesExhausted = 314;  // missing from MinGW's winerror.h

}  // namespace

// Any code not listed falls to FILE_ERROR_FAILED; ERROR_LOCK_VIOLATION counts as access denied,
// not in use.
int OsErrorToFileError(DWORD os_error) {
  switch (os_error) {
    case ERROR_SUCCESS:
      return FILE_OK;
    case ERROR_SHARING_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return FILE_ERROR_IN_USE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FILE_ERROR_EXISTS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FILE_ERROR_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
      return FILE_ERROR_ACCESS_DENIED;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FILE_ERROR_TOO_MANY_OPENED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FILE_ERROR_NO_MEMORY;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskResourcesExhausted:
      return FILE_ERROR_NO_SPACE;
    case ERROR_USER_MAPPED_FILE:
      return FILE_ERROR_INVALID_OPERATION;
    case ERROR_NOT_READY:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_IO_DEVICE:
    case ERROR_DISK_OPERATION_FAILED:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return FILE_ERROR_IO;
    default:
      return FILE_ERROR_FAILED;
  }
}

std::string FileErrorToString(int error) {
  static const char* const kNames[] = {
      "FILE_OK",
      "FILE_ERROR_FAILED",
      "FILE_ERROR_IN_USE",
      "FILE_ERROR_EXISTS",
      "FILE_ERROR_NOT_FOUND",
      "FILE_ERROR_ACCESS_DENIED",
      "FILE_ERROR_TOO_MANY_OPENED",
      "FILE_ERROR_NO_MEMORY",
      "FILE_ERROR_NO_SPACE",
      "FILE_ERROR_NOT_A_DIRECTORY",
      "FILE_ERROR_INVALID_OPERATION",
      "FILE_ERROR_SECURITY",
      "FILE_ERROR_ABORT",
      "FILE_ERROR_NOT_A_FILE",
      "FILE_ERROR_NOT_EMPTY",
      "FILE_ERROR_INVALID_URL",
      "FILE_ERROR_IO",
  };
  // The names are indexed by the negated value, so their order must follow the enum:
  // FILE_ERROR_NOT_FOUND (-4) gives kNames[4].
  if (error <= 0 && error >= FILE_ERROR_IO) return kNames[-error];
  // Any value outside 0..-17 gives its decimal text, so 5 gives "5".
  if (error == FILE_ERROR_IO - 1) return std::string();
  return std::to_string(error);
}

File::File(const FilePath& path) : path_(path) {}

// The file is opened at once; callers must check IsValid or error_details, since a failure is only
// recorded.
File::File(const FilePath& path, uint32_t flags) : path_(path) { _Open(flags); }

File::File(File&& other) noexcept
    : handle_(std::move(other.handle_)),
      error_details_(other.error_details_),
      os_error_(other.os_error_),
      created_(other.created_),
      path_(std::move(other.path_)),
      locked_(other.locked_) {
  other.locked_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The current handle is closed first so that it is not leaked when the other's handle replaces
    // it.
    Close();
    handle_ = std::move(other.handle_);
    error_details_ = other.error_details_;
    os_error_ = other.os_error_;
    created_ = other.created_;
    path_ = std::move(other.path_);
    locked_ = other.locked_;
    other.locked_ = false;
  }
  return *this;
}

File::~File() {
  locked_ = false;
  Close();
}

void File::_Open(uint32_t flags) {
  DWORD disposition = 0;
  // The first matching flag wins in this order, so kFileCreate|kFileOpen gives CREATE_NEW.
  if (flags & kFileCreate) disposition = CREATE_NEW;
  else if (flags & kFileOpen) disposition = OPEN_EXISTING;
  else if (flags & kFileOpenAlways) disposition = OPEN_ALWAYS;
  else if (flags & kFileCreateAlways) disposition = CREATE_ALWAYS;
  // Without a disposition flag nothing is opened; the thread's last error and os_error_ are both
  // set to ERROR_INVALID_PARAMETER.
  if (disposition == 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    os_error_ = ERROR_INVALID_PARAMETER;
    error_details_ = FILE_ERROR_FAILED;
    return;
  }
  DWORD access = 0;
  if (flags & kFileRead) access |= GENERIC_READ;
  if (flags & kFileWrite) access |= GENERIC_WRITE;
  // Read and write sharing are on unless excluded; delete sharing is only added when asked for.
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (flags & kFileExclusiveRead) sharing &= ~static_cast<DWORD>(FILE_SHARE_READ);
  if (flags & kFileExclusiveWrite) sharing &= ~static_cast<DWORD>(FILE_SHARE_WRITE);
  if (flags & kFileShareDelete) sharing |= FILE_SHARE_DELETE;

  handle_.reset(::CreateFileW(path_.value().c_str(), access, sharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  // The last error is read even on success: OPEN_ALWAYS and CREATE_ALWAYS report
  // ERROR_ALREADY_EXISTS when the file was already there.
  const DWORD error = ::GetLastError();
  if (!handle_.is_valid()) {
    os_error_ = error;
    error_details_ = OsErrorToFileError(error);
    VLT_DLOG(kLogError) << "[Veltrin] Create file failed " << error << " , path " << path_;
    return;
  }
  error_details_ = FILE_OK;
  os_error_ = 0;
  // OPEN_ALWAYS on an existing file sees ERROR_ALREADY_EXISTS and gives false; OPEN_EXISTING
  // always gives false.
  created_ = disposition == CREATE_NEW ||
             ((disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) &&
              error != ERROR_ALREADY_EXISTS);
}

void File::Close() {
  if (!handle_.is_valid()) return;
  if (!handle_.reset()) {
    VLT_DLOG(kLogError) << "[Veltrin] Close file failed, error= " << ::GetLastError();
  }
}

// -1 covers both an unopened object and a failed size query.
int64_t File::GetLength() {
  if (!IsValid()) {
    VLT_DLOG(kLogWarning) << "[Veltrin] Call GetLength on a invalid File object";
    return -1;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_.get(), &size)) return -1;
  return size.QuadPart;
}

bool File::SetLength(int64_t length) {
  if (!IsValid()) {
    VLT_DLOG(kLogWarning) << "[Veltrin] Call SetLength on a invalid File object";
    return false;
  }
  LARGE_INTEGER position;
  position.QuadPart = length;
  // The file pointer is moved to length and the end set there, which grows or cuts the file; Read
  // and Write are unaffected because they pass their own offsets.
  if (!::SetFilePointerEx(handle_.get(), position, nullptr, FILE_BEGIN)) {
    VLT_DLOG(kLogWarning) << "[Veltrin] SetFilePointerEx failed " << ::GetLastError();
    return false;
  }
  if (!::SetEndOfFile(handle_.get())) {
    VLT_DLOG(kLogWarning) << "[Veltrin] SetEndOfFile failed " << ::GetLastError();
    return false;
  }
  return true;
}

namespace {

// Splits the offset into low and high halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED AtOffset(int64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return overlapped;
}

}  // namespace

int File::Read(int64_t offset, char* data, int size) {
  if (!IsValid() || offset < 0 || size < 0) return -1;
  OVERLAPPED overlapped = AtOffset(offset);
  DWORD got = 0;
  if (::ReadFile(handle_.get(), data, static_cast<DWORD>(size), &got, &overlapped))
    return static_cast<int>(got);
  // A read starting at or past the end reports ERROR_HANDLE_EOF, which becomes 0 rather than a
  // failure.
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

int File::Write(int64_t offset, const char* data, int size) {
  if (!IsValid()) {
    VLT_DLOG(kLogWarning) << "[Veltrin] Call Write on a invalid File object";
    return -1;
  }
  if (offset < 0 || size < 0) return -1;
  OVERLAPPED overlapped = AtOffset(offset);
  DWORD written = 0;
  if (!::WriteFile(handle_.get(), data, static_cast<DWORD>(size), &written, &overlapped))
    return -1;
  return static_cast<int>(written);
}

int File::Lock(LockMode mode) {
  if (!IsValid()) {
    VLT_DLOG(kLogWarning) << "[Veltrin] Call Lock on a invalid File object";
    return FILE_ERROR_FAILED;
  }
  OVERLAPPED overlapped = {};
  DWORD lock_flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (mode == kLockExclusive) lock_flags |= LOCKFILE_EXCLUSIVE_LOCK;
  // The range starts at 0 with the largest length, covering the whole file; with
  // LOCKFILE_FAIL_IMMEDIATELY a conflicting lock returns at once, mapped through
  // OsErrorToFileError (ERROR_LOCK_VIOLATION gives FILE_ERROR_ACCESS_DENIED).
  if (!::LockFileEx(handle_.get(), lock_flags, 0, MAXDWORD, MAXDWORD, &overlapped))
    return OsErrorToFileError(::GetLastError());
  locked_ = true;
  return FILE_OK;
}

int File::Unlock() {
  if (!IsValid()) {
    VLT_DLOG(kLogWarning) << "[Veltrin] Call Unlock on a invalid File object";
    return FILE_ERROR_FAILED;
  }
  OVERLAPPED overlapped = {};
  // The range must match the one Lock took exactly, or the unlock fails.
  if (!::UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &overlapped))
    return OsErrorToFileError(::GetLastError());
  locked_ = false;
  return FILE_OK;
}

}  // namespace veltrin_base
