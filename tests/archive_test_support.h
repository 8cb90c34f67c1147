#pragma once

// Helpers of the extraction tests: the archives written at build time by
// tools/make-archive-fixtures.py, and where in a scratch folder they are extracted to.

#include <windows.h>

#include <string>

#include "framework/testing/test_scratch_dir.h"

inline std::wstring ArchiveFixture(const wchar_t* name) {
  return std::wstring(L"" ORVEL_ARCHIVE_FIXTURES L"/") + name;
}

// The name that every escaping entry of the fixtures ends in.
inline const wchar_t* EscapedName() { return L"escaped.txt"; }

inline bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every byte: the framework's text reader stops at a zero byte.
inline std::string ReadWholeFile(const std::wstring& path) {
  std::string data;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) data.append(buffer, read);
  CloseHandle(file);
  return data;
}

// The extraction's destination inside a scratch folder, not created, so that a test can
// look for files that escaped into the parent.
inline std::wstring DestIn(const CTestScratchDir& scratch) { return scratch.Join(L"dest"); }
