#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/scoped_handle.h"

namespace veltrin_base {

enum FileError {
  FILE_OK = 0,
  FILE_ERROR_FAILED = -1,
  FILE_ERROR_IN_USE = -2,
  FILE_ERROR_EXISTS = -3,
  FILE_ERROR_NOT_FOUND = -4,
  FILE_ERROR_ACCESS_DENIED = -5,
  FILE_ERROR_TOO_MANY_OPENED = -6,
  FILE_ERROR_NO_MEMORY = -7,
  FILE_ERROR_NO_SPACE = -8,
  FILE_ERROR_NOT_A_DIRECTORY = -9,
  FILE_ERROR_INVALID_OPERATION = -10,
  FILE_ERROR_SECURITY = -11,
  FILE_ERROR_ABORT = -12,
  FILE_ERROR_NOT_A_FILE = -13,
  FILE_ERROR_NOT_EMPTY = -14,
  FILE_ERROR_INVALID_URL = -15,
  FILE_ERROR_IO = -16,
};

int OsErrorToFileError(DWORD os_error);
// The error's name; other values give their decimal text, -17 gives empty text.
std::string FileErrorToString(int error);

// A file opened with disposition, access and sharing bits; synchronous, positional I/O.
class File {
 public:
  enum Flags : uint32_t {
    kFileOpen = 0x1,
    kFileCreate = 0x2,
    kFileOpenAlways = 0x4,
    kFileCreateAlways = 0x8,
    kFileRead = 0x20,
    kFileWrite = 0x40,
    kFileExclusiveRead = 0x100,
    kFileExclusiveWrite = 0x200,
    kFileShareDelete = 0x8000,
  };
  enum LockMode { kLockShared = 0, kLockExclusive = 1 };

  File() = default;
  // Not opened: only the path is kept.
  explicit File(const FilePath& path);
  File(const FilePath& path, uint32_t flags);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsValid() const { return handle_.is_valid(); }
  HANDLE handle() const { return handle_.get(); }
  int error_details() const { return error_details_; }
  // The system's own error code of a failed open (32 when another process holds the
  // file), 0 after a successful one.
  DWORD os_error() const { return os_error_; }
  bool created() const { return created_; }
  const FilePath& path() const { return path_; }

  void Close();
  int64_t GetLength();
  bool SetLength(int64_t length);
  // Bytes read at offset; 0 at end of file; -1 on failure.
  int Read(int64_t offset, char* data, int size);
  // Bytes written at offset; -1 on failure.
  int Write(int64_t offset, const char* data, int size);
  // Whole-file byte-range lock that fails at once when taken elsewhere.
  int Lock(LockMode mode);
  int Unlock();

 private:
  void _Open(uint32_t flags);

  ScopedFileHandle handle_;
  int error_details_ = FILE_OK;
  DWORD os_error_ = 0;
  bool created_ = false;
  FilePath path_;
  bool locked_ = false;
};

}  // namespace veltrin_base
