#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Our zip reader: opens a ZIP archive (a path, an open file or bytes in memory), lists its
// entries and writes them below a base directory or reads them into memory. Entry names are written as given: callers that
// take names from an untrusted archive check them first.

struct ZipArchive;

enum ZipResult : unsigned {
  kZipOk = 0,
  kZipBadArgument,   // null archive, index out of range, no base directory, long name
  kZipBadArchive,    // the archive's directory or an entry's data cannot be read
  kZipUnsupported,   // an encrypted entry or a method other than stored and deflated
  kZipWriteFailed,   // the output file or a directory cannot be made or written
  kZipRefused,       // the output file was made, and the caller's check refused it
};

// Asked about each file UnzipItem has just made, before anything is written to it: false
// refuses it (it is deleted again). The file is open for writing and deleting, shared for
// reading and writing (the check may open it again).
using ZipOutputCheck = std::function<bool(HANDLE made, const wchar_t* path)>;

struct ZipEntry {
  int index;
  wchar_t name[MAX_PATH];  // as stored, '/' kept; UTF-8 or OEM code page decoded
  int64_t uncompressedSize;
};

// Null when the archive cannot be opened; GetLastError tells why.
ZipArchive* OpenZip(const wchar_t* path);
// The handle stays the caller's: CloseZip does not close it.
ZipArchive* OpenZipHandle(HANDLE file);
// The bytes stay the caller's and must outlive the archive.
ZipArchive* OpenZipMemory(const void* bytes, size_t size);
void CloseZip(ZipArchive* zip);

struct ZipCloser {
  void operator()(ZipArchive* zip) const { CloseZip(zip); }
};
using ScopedZip = std::unique_ptr<ZipArchive, ZipCloser>;

ZipResult SetUnzipBaseDir(ZipArchive* zip, const wchar_t* directory);
// Index -1 gives the number of entries in entry->index.
ZipResult GetZipItem(ZipArchive* zip, int index, ZipEntry* entry);
// Writes entry `index` to the base directory joined with `name`; a name ending in a
// separator makes a directory. Parent directories are created. The file is made new:
// whatever is at the name already (a file, or a link that would lead the write elsewhere)
// makes it fail with kZipWriteFailed, and the caller decides what may go first. A file
// whose data fails (short, bad CRC) is not left behind; only a file made here is deleted.
ZipResult UnzipItem(ZipArchive* zip, int index, const wchar_t* name);
// The check for every file UnzipItem makes from now on; null for none.
void SetUnzipOutputCheck(ZipArchive* zip, ZipOutputCheck check);
// Entry `index`'s bytes, whole: kZipBadArchive when they fall short of the declared size
// or fail the CRC.
ZipResult ReadZipItem(ZipArchive* zip, int index, std::string* bytes);
