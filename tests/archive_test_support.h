#pragma once

// Helpers of the extraction tests: the archives written at build time by
// tools/make-archive-fixtures.py, and a scratch directory that is removed afterwards.

#include <windows.h>
#include <shellapi.h>

#include <string>

inline std::wstring ArchiveFixture(const wchar_t* name) {
  return std::wstring(L"" ORVEL_ARCHIVE_FIXTURES L"/") + name;
}

// The name that every escaping entry of the fixtures ends in.
inline const wchar_t* EscapedName() { return L"escaped.txt"; }

inline bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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

// %TEMP%\<name>-<pid>-<n>\ with a "dest" directory path inside it (not created), so that
// a test can look for files that escaped into the parent.
class CScratchDir {
 public:
  explicit CScratchDir(const wchar_t* name) {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~CScratchDir() {
    std::wstring from = path_ + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring dest() const { return path_ + L"\\dest"; }

 private:
  std::wstring path_;
};
