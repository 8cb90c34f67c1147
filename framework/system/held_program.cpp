/*
 * Keeps a program file open with read-only sharing from the moment it is checked or written until
 * CreateProcessW starts it. Hold opens an existing file. HoldCopy reads the source through
 * ReadAll, writes a new target through WriteAll, then takes the hold and uses HoldsExactly to
 * check the file against the written bytes. Start launches path_ and drops the hold whether or not
 * the launch worked, so Hold or HoldCopy must come before it.
 */
#include "framework/system/held_program.h"

#include <algorithm>
#include <vector>

namespace {

// Each ReadFile or WriteFile call moves at most this many bytes. A 150000-byte file takes calls of
// 65536, 65536 and 18928.
const DWORD kChunk = 1 << 16;

bool ReadAll(HANDLE file, std::string* out) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size)) return false;
  // A larger file fails with ERROR_FILE_TOO_LARGE before out is resized.
  if (size.QuadPart > 0x7fffffff) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  out->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < out->size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, out->size() - done));
    DWORD got = 0;
    if (!ReadFile(file, &(*out)[done], want, &got, nullptr)) return false;
    // A zero-byte read before the recorded size means the file shrank; without this check the loop
    // would never end.
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    done += got;
  }
  return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
    DWORD put = 0;
    // A write reporting zero bytes fails, so a stalled write cannot loop forever.
    if (!WriteFile(file, bytes.data() + done, want, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

// Whether the file holds exactly bytes, read from its start.
bool HoldsExactly(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(bytes.size())) return false;
  std::vector<char> chunk(kChunk);
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), want, &got, nullptr) || got == 0) return false;
    // Only the got bytes just read are compared, against the same offset in bytes.
    if (!std::equal(chunk.begin(), chunk.begin() + got, bytes.begin() + done)) return false;
    done += got;
  }
  return true;
}

HANDLE OpenWithoutWriteOrDeleteSharing(const std::wstring& path, DWORD access, DWORD disposition) {
  // With FILE_SHARE_READ alone, any later open for writing or deleting fails with a sharing
  // violation while this handle lives.
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool CHeldProgram::Hold(const std::wstring& path) {
  path_ = path;
  file_.reset(OpenWithoutWriteOrDeleteSharing(path, GENERIC_READ, OPEN_EXISTING));
  return file_.valid();
}

bool CHeldProgram::HoldCopy(const std::wstring& source, const std::wstring& target) {
  file_.reset();
  path_ = target;
  std::string bytes;
  {
    // The source is held the same way while it is read; the scope closes it before the target is
    // created.
    CScopedKernelHandle from(OpenWithoutWriteOrDeleteSharing(source, GENERIC_READ, OPEN_EXISTING));
    if (!from.valid() || !ReadAll(from.get(), &bytes)) return false;
  }
  {
    // A new file only: one already there was put there by someone else.
    CScopedKernelHandle to(OpenWithoutWriteOrDeleteSharing(target, GENERIC_WRITE, CREATE_NEW));
    if (!to.valid() || !WriteAll(to.get(), bytes)) return false;
  }
  // The hold can only open once the writing handle is closed; the fresh handle reads from the
  // file's start.
  if (!Hold(target)) return false;
  if (!HoldsExactly(file_.get(), bytes)) {
    file_.reset();
    SetLastError(ERROR_FILE_INVALID);
    return false;
  }
  return true;
}

bool CHeldProgram::Start(std::wstring command_line, const std::wstring& current_dir,
                         CScopedKernelHandle* process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(path_.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, current_dir.empty() ? nullptr : current_dir.c_str(),
                                      &startup, &info);
  // Released either way, so that a caller can delete a file that did not start.
  file_.reset();
  if (!started) return false;
  // Wrapping the thread handle closes it on return; only the process handle goes to the caller.
  CScopedKernelHandle thread(info.hThread);
  process->reset(info.hProcess);
  return true;
}
