#include "zipkit/zip_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/files/path_utils.h"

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
  const unsigned char* memory = nullptr;  // instead of the file, borrowed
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
  // What the entries share: per entry, allocating the buffer and reading the entry's
  // record again cost more than writing a small file.
  std::vector<char> buffer;
  int infoIndex = -1;  // the entry whose record `info` holds
  unz_file_info64 info{};
  ZipOutputMaker outputMaker;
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

// Bytes in memory need no windows.
uLong ReadMemory(ZipReader* reader, unsigned char* out, uLong size) {
  if (reader->position >= reader->size) return 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(size, reader->size - reader->position));
  memcpy(out, reader->memory + reader->position, n);
  reader->position += n;
  return n;
}

uLong ZCALLBACK HandleRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* reader = static_cast<ZipReader*>(stream);
  auto* out = static_cast<unsigned char*>(buf);
  if (reader->memory) return ReadMemory(reader, out, size);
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
    size.QuadPart = static_cast<LONGLONG>(reader->size);
    if (!reader->memory && !GetFileSizeEx(reader->file, &size)) return -1;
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
bool IsEmptyArchive(ZipReader* reader) {
  unsigned char record[22];
  reader->position = 0;
  if (HandleRead(nullptr, reader, record, sizeof(record)) != sizeof(record)) return false;
  static const unsigned char kEndOfEmptyArchive[20] = {'P', 'K', 5, 6};
  const int comment = record[20] | (record[21] << 8);
  return memcmp(record, kEndOfEmptyArchive, sizeof(kEndOfEmptyArchive)) == 0 &&
         reader->size == sizeof(record) + comment;
}

// Takes a new archive whose reader is set up; deletes it when it cannot be read.
ZipArchive* OpenOnReader(ZipArchive* zip) {
  zlib_filefunc64_def io{};
  io.zopen64_file = HandleOpen;
  io.zread_file = HandleRead;
  io.zwrite_file = HandleWrite;
  io.ztell64_file = HandleTell;
  io.zseek64_file = HandleSeek;
  io.zclose_file = HandleClose;
  io.zerror_file = HandleError;
  unzFile unz = unzOpen2_64(&zip->reader, &io);
  unz_global_info64 info{};
  if (unz && (unzGetGlobalInfo64(unz, &info) != UNZ_OK || info.number_entry > INT32_MAX)) {
    unzClose(unz);
    unz = nullptr;
  }
  if (!unz && IsEmptyArchive(&zip->reader)) return zip;
  if (!unz) {
    CloseZip(zip);
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  zip->unz = unz;
  zip->numEntries = static_cast<int>(info.number_entry);
  return zip;
}

ZipArchive* OpenOnHandle(HANDLE file, HANDLE owned) {
  auto* zip = new ZipArchive;
  zip->ownedFile = owned;
  zip->reader.file = file;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size)) zip->reader.size = static_cast<uint64_t>(size.QuadPart);
  return OpenOnReader(zip);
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

// Whether an entry's data can be read: not encrypted, stored or deflated.
bool IsSupported(const unz_file_info64& info) {
  return !(info.flag & 1) &&
         (info.compression_method == 0 || info.compression_method == Z_DEFLATED);
}

// Hands the open entry's bytes to `sink`, which says false when it cannot take them. The
// entry must give all of its declared bytes: minizip ends a read early, without an error,
// when the data runs out, and checks the CRC only after the declared size.
template <typename Sink>
ZipResult ReadCurrentEntry(ZipArchive* zip, Sink sink) {
  std::vector<char>& buffer = zip->buffer;
  if (buffer.empty()) buffer.resize(256 * 1024);
  uint64_t total = 0;
  for (;;) {
    int n = unzReadCurrentFile(zip->unz, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) return kZipBadArchive;
    if (n == 0) return total == zip->info.uncompressed_size ? kZipOk : kZipBadArchive;
    total += static_cast<uint64_t>(n);
    if (!sink(buffer.data(), n)) return kZipWriteFailed;
  }
}

// Opens entry `index`, reads it through `sink` and closes it; a CRC mismatch shows only
// at the close, after the last byte.
template <typename Sink>
ZipResult ReadEntry(ZipArchive* zip, Sink sink) {
  if (unzOpenCurrentFile(zip->unz) != UNZ_OK) return kZipBadArchive;
  ZipResult result = ReadCurrentEntry(zip, sink);
  if (unzCloseCurrentFile(zip->unz) != UNZ_OK && result == kZipOk) result = kZipBadArchive;
  return result;
}

// The file comes from the output maker, new; one whose data failed (short, bad CRC, a
// write that failed) is deleted through that handle: a partial file must not pass for the
// entry, and nothing else is ever deleted.
ZipResult WriteCurrentEntry(ZipArchive* zip, const std::wstring& name) {
  CScopedKernelHandle out;
  const ZipResult made = zip->outputMaker(name, false, &out);
  if (made != kZipOk) return made;
  HANDLE file = out.get();
  ZipResult result = ReadEntry(zip, [file](const char* bytes, int n) {
    DWORD written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(n), &written, nullptr) &&
           written == static_cast<DWORD>(n);
  });
  const DWORD error = GetLastError();
  if (result != kZipOk) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
  }
  if (!CloseHandle(out.release()) && result == kZipOk) result = kZipWriteFailed;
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

ZipArchive* OpenZipMemory(const void* bytes, size_t size) {
  if (!bytes && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* zip = new ZipArchive;
  zip->reader.memory = static_cast<const unsigned char*>(bytes);
  zip->reader.size = size;
  return OpenOnReader(zip);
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
  if (!Utils::IsPathSeparator(zip->baseDir.back())) zip->baseDir += L'\\';
  return kZipOk;
}

void SetUnzipOutput(ZipArchive* zip, ZipOutputMaker maker) {
  if (zip) zip->outputMaker = std::move(maker);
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
  if (!zip || !name || !*name || zip->baseDir.empty() || !zip->outputMaker) return kZipBadArgument;
  if (index < 0 || index >= zip->numEntries) return kZipBadArgument;
  if (!ReadInfo(zip, index, nullptr, 0)) return kZipBadArchive;
  std::wstring below = name;
  for (wchar_t& c : below) {
    if (c == L'/') c = L'\\';
  }
  if (below.back() == L'\\') {
    while (!below.empty() && below.back() == L'\\') below.pop_back();
    return zip->outputMaker(below, true, nullptr);
  }
  if (!IsSupported(zip->info)) return kZipUnsupported;
  return WriteCurrentEntry(zip, below);
}

ZipResult ReadZipItem(ZipArchive* zip, int index, std::string* bytes) {
  if (!zip || !bytes) return kZipBadArgument;
  bytes->clear();
  if (index < 0 || index >= zip->numEntries) return kZipBadArgument;
  if (!ReadInfo(zip, index, nullptr, 0)) return kZipBadArchive;
  if (!IsSupported(zip->info)) return kZipUnsupported;
  ZipResult result = ReadEntry(zip, [bytes](const char* data, int n) {
    bytes->append(data, static_cast<size_t>(n));
    return true;
  });
  if (result != kZipOk) bytes->clear();
  return result;
}
