/*
 * Reads and writes the offline installer's layout of program, package and four-byte trailer.
 * ReadAppendedPackageOffset validates the trailer on any open handle, and OpenAppendedPackage
 * applies it to the running module. CheckAppendedPackage and CopyAppendedPackage then copy
 * package_size bytes from the handle's position: the first into a .part file renamed over the
 * destination, the second into the caller's CPackageFile. PackAppendedPackage builds the layout
 * with C stdio. Reading failures go to the callback as progress -1 and come back as negative
 * codes.
 */
#include "installer/engine/appended_package.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "installer/log_callback.h"

namespace InstallUtils {

namespace {

// The trailer's length in bytes: one little-endian 32-bit offset.
constexpr DWORD kTrailerSize = 4;
constexpr size_t kCopyChunk = 1048576;

// Reports progress -1 with the message and hands back the code, so callers can return Fail(...)
// directly.
int Fail(const ProgressCallback& callback, int code, const std::wstring& message) {
  callback(-1, message);
  return code;
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

// Copies size bytes from file's current position into out.
bool CopyPackageBytes(HANDLE file, DWORD size, CPackageFile* out) {
  std::vector<char> buffer(kCopyChunk);
  while (size > 0) {
    // The last chunk is the remainder: a 2,500,000-byte package copies as 1,048,576, then
    // 1,048,576, then 402,848.
    const DWORD want = size < kCopyChunk ? size : static_cast<DWORD>(kCopyChunk);
    DWORD read = 0;
    // A short read fails the copy, because the size came from the trailer and every one of those
    // bytes must exist.
    if (!ReadFile(file, buffer.data(), want, &read, nullptr) || read != want || !out->Write(buffer.data(), want)) {
      LogError(L"CheckAppendedPackage, copy to '%s' failed, error=%d", out->path().c_str(),
               static_cast<int>(GetLastError()));
      return false;
    }
    size -= want;
  }
  return true;
}

// Copies size bytes from file's current position to a new file at path; a failed copy
// leaves no file behind.
bool CopyPackageBytesTo(HANDLE file, DWORD size, const std::wstring& path) {
  // The package is written under a .part name and renamed only once complete, so destination never
  // holds a partial package. A stale .part from an earlier run is deleted first.
  const std::wstring partial = path + L".part";
  DeleteFileW(partial.c_str());
  CPackageFile out;
  if (!out.Create(partial)) {
    LogError(L"CheckAppendedPackage, create '%s' failed, error=%d", partial.c_str(),
             static_cast<int>(GetLastError()));
    return false;
  }
  if (!CopyPackageBytes(file, size, &out)) {
    out.Discard();
    return false;
  }
  out.Close();
  // MOVEFILE_REPLACE_EXISTING lets a package left by an earlier run be overwritten.
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    LogError(L"CheckAppendedPackage, rename to '%s' failed, error=%d", path.c_str(),
             static_cast<int>(GetLastError()));
    DeleteFileW(partial.c_str());
    return false;
  }
  return true;
}

// A zip or 7z signature at the file's position.
bool StartsWithArchive(HANDLE file, DWORD available) {
  static const unsigned char kZip[] = {'P', 'K', 3, 4};
  static const unsigned char kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  unsigned char head[sizeof(kSevenZip)] = {};
  // Reads at most six bytes, fewer when the package is shorter; a four-byte package can match only
  // the zip signature.
  const DWORD want = available < sizeof(head) ? available : static_cast<DWORD>(sizeof(head));
  DWORD read = 0;
  if (!ReadFile(file, head, want, &read, nullptr) || read != want) return false;
  return (read >= sizeof(kZip) && memcmp(head, kZip, sizeof(kZip)) == 0) ||
         (read >= sizeof(kSevenZip) && memcmp(head, kSevenZip, sizeof(kSevenZip)) == 0);
}

}  // namespace

int ReadAppendedPackageOffset(HANDLE file, const ProgressCallback& callback, DWORD* package_size) {
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || size < 10) {
    return Fail(callback, -2, Utils::FormatString(L"GetFileSize failed, error=%d", static_cast<int>(GetLastError())));
  }
  // Example: a 30-byte file has its trailer at offset 26.
  const LONG trailer_at = static_cast<LONG>(size - kTrailerSize);
  if (SetFilePointer(file, trailer_at, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return Fail(callback, -3, Utils::FormatString(L"SetFilePointer %d failed, error=%d", static_cast<int>(trailer_at),
                                                  static_cast<int>(GetLastError())));
  }
  unsigned char trailer[kTrailerSize] = {};
  DWORD read = 0;
  if (!ReadFile(file, trailer, kTrailerSize, &read, nullptr) || read != kTrailerSize) {
    return Fail(callback, -4, Utils::FormatString(L"ReadFile failed, error=%d", static_cast<int>(GetLastError())));
  }
  // Assembled little-endian: trailer bytes 10 00 00 00 give offset 16.
  const DWORD offset = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (static_cast<DWORD>(trailer[3]) << 24);
  // A program part of zero bytes (the shipped installer ends in zeros) or one that
  // leaves no package byte before the trailer names no package.
  if (offset == 0 || offset >= size - kTrailerSize) {
    return Fail(callback, -5, Utils::FormatString(L"invalid exeSize %d >= %d", static_cast<int>(offset),
                                                  static_cast<int>(size - kTrailerSize)));
  }
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return Fail(callback, -6, Utils::FormatString(L"SetFilePointer offset %d failed, error=%d",
                                                  static_cast<int>(offset), static_cast<int>(GetLastError())));
  }
  // Any program ends in some four bytes: only an archive where they point makes them a
  // trailer.
  if (!StartsWithArchive(file, size - kTrailerSize - offset)) {
    return Fail(callback, -5, Utils::FormatString(L"invalid exeSize %d, no package there", static_cast<int>(offset)));
  }
  // StartsWithArchive moved the position past the signature, so it is set back to the package's
  // first byte for the copy.
  SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  // The package is everything between the offset and the trailer: a 30-byte file with offset 16
  // holds 10 package bytes.
  if (package_size) *package_size = size - kTrailerSize - offset;
  return static_cast<int>(offset);
}

namespace {

// The running program, positioned at its package: the package's offset, or the failing
// step's code.
int OpenAppendedPackage(CScopedKernelHandle* file, const ProgressCallback& callback, DWORD* package_size) {
  const std::wstring module = Utils::GetModulePath();
  file->reset(CreateFileW(module.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file->valid()) {
    return Fail(callback, -1, Utils::FormatString(L"CreateFile '%s' failed, error=%d", module.c_str(),
                                                  static_cast<int>(GetLastError())));
  }
  return ReadAppendedPackageOffset(file->get(), callback, package_size);
}

}  // namespace

int CheckAppendedPackage(const std::wstring& destination, ProgressCallback callback) {
  // A null callback becomes a logging one, so Fail can always call it.
  if (!callback) callback = _LogCallback(L"ReleaseZip");
  CScopedKernelHandle file;
  DWORD package_size = 0;
  const int offset = OpenAppendedPackage(&file, callback, &package_size);
  if (offset < 0) return offset;
  // With an empty destination, the call only checks that a package exists and copies nothing.
  if (!destination.empty()) {
    if (!CopyPackageBytesTo(file.get(), package_size, destination)) {
      return Fail(callback, -7, L"copy package to '" + destination + L"' failed");
    }
    // Progress 100 with the destination path marks the finished copy.
    callback(100, destination);
  }
  return 0;
}

int CopyAppendedPackage(CPackageFile* out, ProgressCallback callback) {
  if (!callback) callback = _LogCallback(L"ReleaseZip");
  CScopedKernelHandle file;
  DWORD package_size = 0;
  const int offset = OpenAppendedPackage(&file, callback, &package_size);
  if (offset < 0) return offset;
  // The bytes go straight into out; on failure, cleaning up what was written is left to the
  // caller, which still holds out.
  if (!CopyPackageBytes(file.get(), package_size, out)) {
    return Fail(callback, -7, L"copy package to '" + out->path() + L"' failed");
  }
  return 0;
}

// Copies program to output, appends the package's bytes, then writes the program's length as the
// trailer, which is the offset where the package begins.
int PackAppendedPackage(const std::wstring& program, const std::wstring& package, const std::wstring& output) {
  if (!CopyFileW(program.c_str(), output.c_str(), FALSE)) {
    LogError(L"CApplication::_RunPackZip, copy failed, '%s' -> '%s', error=%d", program.c_str(), output.c_str(),
             static_cast<int>(GetLastError()));
    return -2;
  }
  ScopedFile zip(_wfopen(package.c_str(), L"rb"));
  if (!zip) {
    LogError(L"CApplication::_RunPackZip, _wfopen failed, '%s', errno=%d", package.c_str(), errno);
    return -3;
  }
  // Append mode makes every write land at the end of the file.
  ScopedFile out(_wfopen(output.c_str(), L"a+b"));
  if (!out) {
    LogError(L"CApplication::_RunPackZip, _wfopen failed, '%s', errno=%d", output.c_str(), errno);
    return -4;
  }
  const int zip_size = Utils::GetOpenFileSize(zip.get());
  // exe_size is measured on the fresh copy before anything is appended, so it equals the program's
  // length.
  const int exe_size = Utils::GetOpenFileSize(out.get());
  // An empty package or program is refused with -5, matching the reader's rejection of offset 0.
  if (zip_size <= 0 || exe_size <= 0) {
    LogError(L"CApplication::_RunPackZip, GetFileSize failed, errno=%d", errno);
    return -5;
  }
  fseek(out.get(), 0, SEEK_END);
  std::vector<char> buffer(kCopyChunk);
  for (int left = zip_size; left > 0;) {
    const size_t want = static_cast<size_t>(left) < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk;
    if (fread(buffer.data(), 1, want, zip.get()) != want) {
      LogError(L"CApplication::_RunPackZip, fread zip failed, '%s', errno=%d", package.c_str(), errno);
      return -6;
    }
    if (fwrite(buffer.data(), 1, want, out.get()) != want) {
      LogError(L"CApplication::_RunPackZip, fwrite exe zip failed, '%s', errno=%d", output.c_str(), errno);
      return -7;
    }
    left -= static_cast<int>(want);
  }
  // Stored little-endian: a 16-byte program gives trailer bytes 10 00 00 00, which
  // ReadAppendedPackageOffset reads back as 16.
  const DWORD length = static_cast<DWORD>(exe_size);
  const unsigned char trailer[kTrailerSize] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  // fflush is checked as well, so a failed buffered write is reported as -8.
  if (fwrite(trailer, 1, kTrailerSize, out.get()) != kTrailerSize || fflush(out.get()) != 0) {
    LogError(L"CApplication::_RunPackZip, fwrite exe size failed, errno=%d", errno);
    return -8;
  }
  return 0;
}

}  // namespace InstallUtils
