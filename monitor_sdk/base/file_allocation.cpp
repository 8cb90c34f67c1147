#include "monitor_sdk/base/file_allocation.h"

#include <algorithm>
#include <vector>

namespace veltrin_base {

namespace {

constexpr int64_t kZeroChunk = 65536;

bool EndAt(HANDLE file, int64_t end) {
  LARGE_INTEGER at;
  at.QuadPart = end;
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

bool WriteZeros(HANDLE file, int64_t from, int64_t to) {
  // Made when needed, not kept in the program's image: a constant of zeros would be
  // stored in the file.
  const std::vector<char> zeros(static_cast<size_t>(std::min(kZeroChunk, to - from)));
  LARGE_INTEGER at;
  at.QuadPart = from;
  if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  for (int64_t done = from; done < to;) {
    const DWORD chunk = static_cast<DWORD>(std::min(kZeroChunk, to - done));
    DWORD wrote = 0;
    if (!::WriteFile(file, zeros.data(), chunk, &wrote, nullptr)) return false;
    if (wrote == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += wrote;
  }
  return true;
}

}  // namespace

bool AllocateFileBytes(HANDLE file, int64_t from, int64_t to) {
  if (from < 0 || to < from) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (WriteZeros(file, from, to) && EndAt(file, to)) return true;
  // What was written goes again: a full disk should not stay fuller for a failed attempt.
  const DWORD error = ::GetLastError();
  EndAt(file, from);
  ::SetLastError(error);
  return false;
}

}  // namespace veltrin_base
