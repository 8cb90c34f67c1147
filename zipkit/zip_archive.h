#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/system/scoped_handle.h"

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
  kZipRefused,       // the output maker refused the entry's name
};

// Makes what UnzipItem writes. name is the entry's name below the base directory, '\\'
// between its names. A folder entry (folder true) is made, nothing handed back; for a
// file entry, a file made new is handed back in *file, open for writing and deleting: the
// kit writes the entry's bytes through it and, when they fail, deletes it through it.
// Answers kZipOk, kZipRefused (the maker's check refused the name) or kZipWriteFailed.
using ZipOutputMaker = std::function<ZipResult(const std::wstring& name, bool folder, CScopedKernelHandle* file)>;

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
// Writes entry `index` below the base directory as `name`, through the output maker (a
// name ending in a separator is a folder entry); without a maker nothing is written
// (kZipBadArgument). A file whose data fails (short, bad CRC) is not left behind.
ZipResult UnzipItem(ZipArchive* zip, int index, const wchar_t* name);
// The maker of everything UnzipItem writes from now on.
void SetUnzipOutput(ZipArchive* zip, ZipOutputMaker maker);
// Entry `index`'s bytes, whole: kZipBadArchive when they fall short of the declared size
// or fail the CRC.
ZipResult ReadZipItem(ZipArchive* zip, int index, std::string* bytes);
