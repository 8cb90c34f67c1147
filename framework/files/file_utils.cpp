/*
 * Thin helpers over the C runtime and Win32 for whole-file reads and writes, existence checks, a
 * 7z signature test, a file's MD5, free disk space, a process console and file identity by handle.
 * Files opened with _wfopen sit in ScopedFile so every return path closes them; read and write
 * report -1 when the file does not open and -2 on a short transfer or failed flush.
 */
#include "framework/files/file_utils.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "framework/files/md5.h"
#include "monitor_sdk/base/file_path.h"
#include "monitor_sdk/base/path_exists.h"

namespace Utils {

namespace {

// Deleter for ScopedFile; unique_ptr never calls it on null, so a failed _wfopen is never passed
// to fclose.
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingDirectory(const std::wstring& path) {
  return veltrin_base::DirectoryExists(veltrin_base::FilePath(path));
}

// Seeks to the end to read the size, then back: with the position at 3 in a 10-byte file it
// returns 10 and the next read is still byte 3.
int GetOpenFileSize(FILE* file) {
  const long position = ftell(file);
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, position, SEEK_SET);
  return static_cast<int>(size);
}

int ReadFileToString(const std::wstring& path, std::string* out) {
  ScopedFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return -1;
  const int size = GetOpenFileSize(file.get());
  // An empty file returns 0 here, with out left as it was.
  if (size <= 0) return size;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (fread(&bytes[0], 1, bytes.size(), file.get()) != bytes.size()) return -2;
  // Callers read text: a zero byte ends it.
  bytes.resize(strlen(bytes.c_str()));
  out->swap(bytes);
  return size;
}

int WriteStringToFile(const std::wstring& path, const std::string& bytes, bool append) {
  ScopedFile file(_wfopen(path.c_str(), append ? L"ab" : L"wb"));
  if (!file) return -1;
  // The file was already opened with wb, so an empty write has still truncated it to zero bytes
  // before returning 0.
  if (bytes.empty()) return 0;
  if (fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return -2;
  // Small writes only reach the disk here; a full disk shows up at this point.
  if (fflush(file.get()) != 0) return -2;
  return static_cast<int>(bytes.size());
}

bool IsSevenZipFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool seven_zip = IsSevenZipFile(file);
  CloseHandle(file);
  return seven_zip;
}

bool IsSevenZipFile(HANDLE file) {
  static const unsigned char kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  unsigned char head[6] = {};
  // A zeroed OVERLAPPED sets the read offset to 0, so the check reads the first six bytes whatever
  // the handle's position; fewer than six bytes read, as for a five-byte file, gives false.
  OVERLAPPED at_start = {};
  DWORD read = 0;
  return ReadFile(file, head, sizeof(head), &read, &at_start) && read == sizeof(head) &&
         memcmp(head, kSignature, sizeof(head)) == 0;
}

std::string GetFileMd5(const std::wstring& path) {
  ScopedFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return std::string();
  MD5 md5;
  // Large blocks keep the reads few; a read error is never taken for the file's end.
  std::string block(64 * 1024, '\0');
  size_t read = 0;
  while ((read = fread(&block[0], 1, block.size(), file.get())) > 0) md5.Update(block.data(), read);
  if (ferror(file.get())) return std::string();
  return md5.HexDigest();
}

bool GetDiskFreeBytes(const std::wstring& path, uint64_t* free_bytes) {
  ULARGE_INTEGER available = {};
  // Takes the bytes free to the calling user; free_bytes is left untouched on failure.
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return false;
  *free_bytes = available.QuadPart;
  return true;
}

bool GetDiskFreeMB(const std::wstring& path, double* free_mb) {
  uint64_t free_bytes = 0;
  if (!GetDiskFreeBytes(path, &free_bytes)) return false;
  *free_mb = static_cast<double>(free_bytes / 1024) / 1024.0;
  return true;
}

void OpenConsole() {
  // AllocConsole fails when the process already has a console, and then the streams are not
  // rebound.
  if (!AllocConsole()) return;
  FILE* stream = nullptr;
  _wfreopen_s(&stream, L"CONIN$", L"r", stdin);
  _wfreopen_s(&stream, L"CONOUT$", L"w", stdout);
  _wfreopen_s(&stream, L"CONOUT$", L"w", stderr);
}

bool IsSameFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  BY_HANDLE_FILE_INFORMATION other = {};
  return GetFileInformationByHandle(file, &other) &&
         other.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
         other.nFileIndexHigh == info.nFileIndexHigh && other.nFileIndexLow == info.nFileIndexLow;
}

}  // namespace Utils
