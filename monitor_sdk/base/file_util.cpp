/*
 * Wraps Win32 file calls with logging and the SDK's failure conventions. CreateDirectory climbs to
 * the first existing ancestor by recursion and then creates each level with CreateDirectoryOnce;
 * CreateDirectories adds a length check in front. Both ListDirectoryNames overloads share
 * ListNames, which returns the error that stopped a listing so each overload can log it or treat
 * the folder as empty.
 */
#include "monitor_sdk/base/file_util.h"

#include <io.h>

#include <algorithm>

#include "monitor_sdk/base/file.h"
#include "monitor_sdk/base/file_time.h"
#include "monitor_sdk/base/log_message.h"
#include "monitor_sdk/base/scoped_handle.h"
#include "monitor_sdk/base/veltrin_log.h"

namespace veltrin_base {

namespace {

constexpr size_t kMaxPrefixLength = 259;

}  // namespace

bool CreateDirectory(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    VLT_DLOG(kLogError) << "[Veltrin] CreateDirectory(" << path << "), "
                        << "conflicts with existing file.";
    return false;
  }
  const FilePath parent = path.DirName();
  // A path that is its own DirName, such as a root, has no parent to build from, so a missing one
  // ends the recursion with false. For "C:\a\b" with neither level present, recursion reaches
  // "C:\", finds it, then creates "a" and "b" on the way back.
  if (parent.value() == path.value()) return false;
  if (!CreateDirectory(parent)) {
    VLT_DLOG(kLogError) << "[Veltrin] Failed to create one of the parent directories.";
    return false;
  }
  if (!CreateDirectoryOnce(path)) {
    VLT_DLOG(kLogError) << "[Veltrin] Failed to create directory " << path;
    return false;
  }
  return true;
}

bool DeleteFile(const FilePath& path) {
  if (::DeleteFileW(path.value().c_str())) return true;
  VLT_DLOG(kLogError) << "[Veltrin] DeleteFile failed " << ::GetLastError() << " , path "
                      << path;
  return false;
}

bool Move(const FilePath& from, const FilePath& to) {
  if (::MoveFileExW(from.value().c_str(), to.value().c_str(),
                    MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
    return true;
  VLT_DLOG(kLogError) << "[Veltrin] Failed to move file " << ::GetLastError();
  return false;
}

bool RemoveDirectory(const FilePath& path) {
  return ::RemoveDirectoryW(path.value().c_str()) != FALSE;
}

std::string ReadFileToString(const FilePath& path) {
  File file(path, File::kFileOpen | File::kFileRead);
  if (!file.IsValid()) {
    VeltrinLog(kVltError, "veltrin_file", "open failed: %s", path.AsUTF8().c_str());
    return std::string();
  }
  std::string content;
  char piece[2048];
  for (;;) {
    // Each read asks at the offset of the bytes kept so far; 0 ends the loop at end of file, and a
    // negative return ends it too, keeping whatever was read.
    const int got = file.Read(static_cast<int64_t>(content.size()), piece, sizeof(piece));
    if (got <= 0) break;
    content.append(piece, static_cast<size_t>(got));
  }
  return content;
}

int64_t FileSizeOf(const FilePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool LastWriteTimeOf(const FilePath& path, int64_t* seconds, int64_t* nanoseconds) {
  // FILE_FLAG_BACKUP_SEMANTICS lets this open a directory as well as a file.
  ScopedFileHandle file(::CreateFileW(
      path.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr));
  if (!file.is_valid()) return false;
  FILETIME written;
  if (!::GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
  // A tick is 100 ns: 17092944005000000 ticks split into 1709294400 seconds and 500000000
  // nanoseconds; before 1970 neither part is positive.
  const int64_t ticks = FileTimeToUnixTicks(written);
  *seconds = ticks / 10000000;
  *nanoseconds = (ticks % 10000000) * 100;
  return true;
}

bool PathExistsAccess(const FilePath& path) { return _waccess(path.value().c_str(), 0) == 0; }

bool CreateDirectoryOnce(const FilePath& path) {
  if (::CreateDirectoryW(path.value().c_str(), nullptr)) return true;
  // Another thread or process may have made it meanwhile.
  return ::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path);
}

bool CreateDirectories(const FilePath& path) {
  const size_t last_separator = path.value().rfind(L'\\');
  // last_separator + 1 is the length of the longest prefix ending at a backslash, so checking the
  // last one covers every shorter prefix; a '/' is not looked at.
  if (last_separator != std::wstring::npos && last_separator + 1 > kMaxPrefixLength) return false;
  return CreateDirectory(path);
}

namespace {

// 0, or the system error that stopped the listing.
DWORD ListNames(const FilePath& dir, int mode, std::vector<std::wstring>* names) {
  names->clear();
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(::FindFirstFileW(dir.Append(L"*").value().c_str(), &data));
  if (!find.is_valid()) {
    const DWORD error = ::GetLastError();
    // A listable folder has at least its "." entry; a root may have nothing at all.
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  do {
    // A leading '.' rules out "." and ".." and every dot-file alike.
    if (data.cFileName[0] == L'.') continue;
    const bool is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only kListFiles and kListDirectories filter; any other mode, kListBoth or not, keeps every
    // entry.
    if ((mode == kListFiles && is_dir) || (mode == kListDirectories && !is_dir)) continue;
    names->push_back(data.cFileName);
  } while (::FindNextFileW(find.get(), &data));
  // FindNextFileW returning false is the normal end only with ERROR_NO_MORE_FILES; any other error
  // drops the partial listing.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) {
    names->clear();
    return error;
  }
  // std::sort compares UTF-16 code units, so the order is case-sensitive with ASCII upper case
  // first.
  std::sort(names->begin(), names->end());
  return 0;
}

}  // namespace

std::vector<std::wstring> ListDirectoryNames(const FilePath& dir, int mode) {
  std::vector<std::wstring> names;
  ListNames(dir, mode, &names);
  return names;
}

bool ListDirectoryNames(const FilePath& dir, int mode, std::vector<std::wstring>* names) {
  const DWORD error = ListNames(dir, mode, names);
  if (error == 0) return true;
  VeltrinLog(kVltWarning, "vlt_file", "Failed to list %s, error=%d", dir.AsUTF8().c_str(),
             static_cast<int>(error));
  return false;
}

bool IsHeldOpen(const FilePath& path) {
  ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  // A missing file fails with another error, so only a sharing conflict with an existing handle
  // counts as held.
  return !file.is_valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool DeleteFileWithError(const FilePath& path, DWORD* error) {
  if (::DeleteFileW(path.value().c_str())) {
    if (error) *error = 0;
    return true;
  }
  const DWORD code = ::GetLastError();
  if (error) *error = code;
  VeltrinLog(kVltDebug, "vlt_file", "Failed to remove file: %s, errno: %d",
             path.AsUTF8().c_str(), static_cast<int>(code));
  return false;
}

bool DeleteFileLogged(const FilePath& path) { return DeleteFileWithError(path, nullptr); }

bool DeleteFiles(const std::vector<FilePath>& paths) {
  bool all = true;
  // The delete comes before && so an earlier failure never short-circuits the later deletes.
  for (const FilePath& path : paths) all = DeleteFileLogged(path) && all;
  return all;
}

}  // namespace veltrin_base
