#include "zipkit/zip_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/path_utils.h"

// minizip reads an entry's records a few bytes at a time, with a seek before each
// record: one read of the file per field would cost more than the entry's data. Reads go
// through windows of the file instead, and seeks only move the position. Two windows,
// because each entry is read in two places: its record in the central directory at the
// end of the file, then its local header and data; with one, both would be read again
// for every entry. Each read of the file costs a system call (under Wine also a round
// trip to its server) beside the copy, so the windows are large: a 100 MB package takes
// about a hundred reads, not thousands.
struct ZipWindow {
  uint64_t start = 0;
  size_t length = 0;
  uint64_t lastUse = 0;
  std::vector<unsigned char> bytes;
};

struct ZipReader {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t size = 0;  // at open; 0 when unknown
  uint64_t position = 0;
  uint64_t uses = 0;
  ZipWindow windows[2];
};

struct ZipArchive {
  unzFile unz = nullptr;  // null for an archive without entries
  ZipReader reader;
  HANDLE ownedFile = INVALID_HANDLE_VALUE;
  std::wstring baseDir;
  int numEntries = 0;
  int current = -1;  // entry minizip is positioned on, -1 before the first move
  // What the entries share: per entry, allocating the buffer, reading the entry's record
  // again and walking its directories from the root cost more than writing a small file.
  std::vector<char> buffer;
  int infoIndex = -1;  // the entry whose record `info` holds
  unz_file_info64 info{};
  std::wstring madeDir;  // the last directory known to exist, with its final separator
};

namespace {

constexpr size_t kWindowSize = 1024 * 1024;

// Reads at an offset, leaving the handle's own file pointer alone.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size, DWORD* read) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  *read = 0;
  return ReadFile(file, buffer, size, read, &at) || GetLastError() == ERROR_HANDLE_EOF;
}

// minizip reads through these; the stream is the archive's reader, whose file handle the
// archive object owns or borrows, so minizip never closes it.
voidpf ZCALLBACK HandleOpen(voidpf, const void* reader, int) {
  return const_cast<void*>(reader);
}

// A read a little past the end of a window carries on that window's stream (the entry
// data, or the directory records), so it takes that window's place and the other stream
// keeps its own; otherwise the least recently used one goes. With plain LRU, every entry
// whose data crossed a window edge pushed out the directory's window.
ZipWindow& WindowToReplace(ZipReader* reader) {
  ZipWindow* behind = nullptr;
  for (ZipWindow& window : reader->windows) {
    const uint64_t end = window.start + window.length;
    if (window.length == 0 || reader->position < end || reader->position - end >= kWindowSize)
      continue;
    if (!behind || end > behind->start + behind->length) behind = &window;
  }
  if (behind) return *behind;
  return reader->windows[0].lastUse <= reader->windows[1].lastUse ? reader->windows[0]
                                                                  : reader->windows[1];
}

uLong ZCALLBACK HandleRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* reader = static_cast<ZipReader*>(stream);
  auto* out = static_cast<unsigned char*>(buf);
  uLong done = 0;
  while (done < size) {
    ZipWindow* hit = nullptr;
    for (ZipWindow& window : reader->windows) {
      if (reader->position >= window.start && reader->position < window.start + window.length)
        hit = &window;
    }
    if (hit) {
      const size_t n = static_cast<size_t>(
          std::min<uint64_t>(size - done, hit->start + hit->length - reader->position));
      memcpy(out + done, hit->bytes.data() + (reader->position - hit->start), n);
      done += static_cast<uLong>(n);
      reader->position += n;
      hit->lastUse = ++reader->uses;
      continue;
    }
    DWORD read = 0;
    if (size - done >= kWindowSize) {  // entry data: straight into the caller's buffer
      if (!ReadAt(reader->file, reader->position, out + done, size - done, &read)) break;
      done += read;
      reader->position += read;
      break;
    }
    ZipWindow& window = WindowToReplace(reader);
    if (window.bytes.empty()) window.bytes.resize(kWindowSize);
    window.length = 0;
    // The end records are searched for backwards from the end of the file: a window
    // that ends there serves the whole search with one read.
    uint64_t start = reader->position;
    if (start < reader->size && reader->size - start < kWindowSize)
      start = reader->size > kWindowSize ? reader->size - kWindowSize : 0;
    if (!ReadAt(reader->file, start, window.bytes.data(), kWindowSize, &read) ||
        reader->position - start >= read)  // also a file that shrank since the open
      break;
    window.start = start;
    window.length = read;
  }
  return done;
}

uLong ZCALLBACK HandleWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK HandleTell(voidpf, voidpf stream) {
  return static_cast<ZipReader*>(stream)->position;
}

long ZCALLBACK HandleSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* reader = static_cast<ZipReader*>(stream);
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    reader->position += offset;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reader->file, &size)) return -1;
    reader->position = static_cast<uint64_t>(size.QuadPart) + offset;
  } else {
    reader->position = offset;
  }
  return 0;
}

int ZCALLBACK HandleClose(voidpf, voidpf) { return 0; }
int ZCALLBACK HandleError(voidpf, voidpf) { return 0; }

// An archive without entries is its end record alone, at offset 0, where minizip's
// search takes it for "not found".
bool IsEmptyArchive(HANDLE file) {
  unsigned char record[22];
  DWORD read = 0;
  LARGE_INTEGER zero{}, size{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) ||
      !ReadFile(file, record, sizeof(record), &read, nullptr) || read != sizeof(record) ||
      !GetFileSizeEx(file, &size)) {
    return false;
  }
  static const unsigned char kEndOfEmptyArchive[20] = {'P', 'K', 5, 6};
  const int comment = record[20] | (record[21] << 8);
  return memcmp(record, kEndOfEmptyArchive, sizeof(kEndOfEmptyArchive)) == 0 &&
         size.QuadPart == static_cast<LONGLONG>(sizeof(record)) + comment;
}

ZipArchive* OpenOnHandle(HANDLE file, HANDLE owned) {
  zlib_filefunc64_def io{};
  io.zopen64_file = HandleOpen;
  io.zread_file = HandleRead;
  io.zwrite_file = HandleWrite;
  io.ztell64_file = HandleTell;
  io.zseek64_file = HandleSeek;
  io.zclose_file = HandleClose;
  io.zerror_file = HandleError;
  auto* zip = new ZipArchive;
  zip->ownedFile = owned;
  zip->reader.file = file;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size)) zip->reader.size = static_cast<uint64_t>(size.QuadPart);
  unzFile unz = unzOpen2_64(&zip->reader, &io);
  unz_global_info64 info{};
  if (unz && (unzGetGlobalInfo64(unz, &info) != UNZ_OK || info.number_entry > INT32_MAX)) {
    unzClose(unz);
    unz = nullptr;
  }
  if (!unz && IsEmptyArchive(file)) return zip;
  if (!unz) {
    CloseZip(zip);
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  zip->unz = unz;
  zip->numEntries = static_cast<int>(info.number_entry);
  return zip;
}

// minizip only walks forward; callers go through the entries in order, so this is
// one step per entry in the usual case.
bool GoTo(ZipArchive* zip, int index) {
  if (index < 0 || index >= zip->numEntries) return false;
  if (zip->current == index) return true;
  if (zip->current < 0 || index < zip->current) {
    if (unzGoToFirstFile(zip->unz) != UNZ_OK) return false;
    zip->current = 0;
  }
  while (zip->current < index) {
    if (unzGoToNextFile(zip->unz) != UNZ_OK) {
      zip->current = -1;
      return false;
    }
    ++zip->current;
  }
  return true;
}


// Creates every directory of `path` up to (not including) the character at `end`.
// Failures on the way are left to the final test: existing parents may deny creation
// (a drive root, a share name) and still be there.
bool CreateDirectories(ZipArchive* zip, const std::wstring& path, size_t end) {
  // Entries of one folder usually follow each other.
  if (zip->madeDir.size() == end + 1 && path.compare(0, end + 1, zip->madeDir) == 0) return true;
  const std::wstring dir = path.substr(0, end);
  // Most folders have their parent already: one call instead of one per level.
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() == ERROR_PATH_NOT_FOUND) {
    for (size_t i = 1; i < end; ++i) {
      if (!Utils::IsPathSeparator(path[i])) continue;
      if (Utils::IsPathSeparator(path[i - 1]) || path[i - 1] == L':') continue;
      CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
    CreateDirectoryW(dir.c_str(), nullptr);
  }
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  zip->madeDir = path.substr(0, end + 1);
  return true;
}

// The entry's record, read once for GetZipItem and UnzipItem.
bool ReadInfo(ZipArchive* zip, int index, char* name, uLong name_size) {
  if (!GoTo(zip, index)) return false;
  if (!name && zip->infoIndex == index) return true;
  zip->infoIndex = -1;
  if (unzGetCurrentFileInfo64(zip->unz, &zip->info, name, name_size, nullptr, 0, nullptr, 0) !=
      UNZ_OK)
    return false;
  zip->infoIndex = index;
  return true;
}

// The entry must give all of its declared bytes: minizip ends a read early, without an
// error, when the data runs out, and checks the CRC only after the declared size.
ZipResult WriteCurrentEntry(ZipArchive* zip, const std::wstring& path) {
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return kZipWriteFailed;
  ZipResult result = kZipOk;
  std::vector<char>& buffer = zip->buffer;
  if (buffer.empty()) buffer.resize(256 * 1024);
  uint64_t total = 0;
  for (;;) {
    int n = unzReadCurrentFile(zip->unz, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      result = kZipBadArchive;
      break;
    }
    if (n == 0) {
      if (total != zip->info.uncompressed_size) result = kZipBadArchive;
      break;
    }
    total += static_cast<uint64_t>(n);
    DWORD written = 0;
    if (!WriteFile(out, buffer.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written != static_cast<DWORD>(n)) {
      result = kZipWriteFailed;
      break;
    }
  }
  DWORD error = GetLastError();
  if (!CloseHandle(out) && result == kZipOk) result = kZipWriteFailed;
  SetLastError(error);
  return result;
}

}  // namespace

ZipArchive* OpenZip(const wchar_t* path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return OpenOnHandle(file, file);
}

ZipArchive* OpenZipHandle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || !file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return OpenOnHandle(file, INVALID_HANDLE_VALUE);
}

void CloseZip(ZipArchive* zip) {
  if (!zip) return;
  if (zip->unz) unzClose(zip->unz);
  if (zip->ownedFile != INVALID_HANDLE_VALUE) CloseHandle(zip->ownedFile);
  delete zip;
}

ZipResult SetUnzipBaseDir(ZipArchive* zip, const wchar_t* directory) {
  if (!zip || !directory || !*directory) return kZipBadArgument;
  zip->baseDir = directory;
  zip->madeDir.clear();
  if (!Utils::IsPathSeparator(zip->baseDir.back())) zip->baseDir += L'\\';
  return kZipOk;
}

ZipResult GetZipItem(ZipArchive* zip, int index, ZipEntry* entry) {
  if (!zip || !entry) return kZipBadArgument;
  *entry = ZipEntry{};
  if (index == -1) {
    entry->index = zip->numEntries;
    return kZipOk;
  }
  if (index < 0 || index >= zip->numEntries) return kZipBadArgument;
  char name[1024];
  if (!ReadInfo(zip, index, name, sizeof(name))) return kZipBadArchive;
  const unz_file_info64& info = zip->info;
  if (info.size_filename >= sizeof(name)) return kZipBadArgument;
  // Bit 11: the name is UTF-8; other archives carry the DOS code page of their maker.
  UINT codePage = (info.flag & (1u << 11)) ? CP_UTF8 : CP_OEMCP;
  int length = static_cast<int>(info.size_filename);
  int wide = length ? MultiByteToWideChar(codePage, 0, name, length, entry->name, MAX_PATH - 1) : 0;
  if (length && wide == 0) return kZipBadArgument;
  entry->name[wide] = L'\0';
  entry->index = index;
  entry->uncompressedSize = static_cast<int64_t>(info.uncompressed_size);
  return kZipOk;
}

ZipResult UnzipItem(ZipArchive* zip, int index, const wchar_t* name) {
  if (!zip || !name || !*name || zip->baseDir.empty()) return kZipBadArgument;
  if (index < 0 || index >= zip->numEntries) return kZipBadArgument;
  if (!ReadInfo(zip, index, nullptr, 0)) return kZipBadArchive;
  const unz_file_info64& info = zip->info;
  std::wstring path = zip->baseDir + name;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.back() == L'\\') {
    return CreateDirectories(zip, path, path.size() - 1) ? kZipOk : kZipWriteFailed;
  }
  if ((info.flag & 1) ||
      (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
    return kZipUnsupported;
  }
  if (!CreateDirectories(zip, path, path.rfind(L'\\'))) return kZipWriteFailed;
  if (unzOpenCurrentFile(zip->unz) != UNZ_OK) return kZipBadArchive;
  ZipResult result = WriteCurrentEntry(zip, path);
  // A CRC mismatch shows only here, after the last byte.
  if (unzCloseCurrentFile(zip->unz) != UNZ_OK && result == kZipOk) result = kZipBadArchive;
  return result;
}
