#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

// What Windows is to rename or delete at the next restart: the machine's list of
// zero-separated path pairs, joined with '|'. Read through HKEY_LOCAL_MACHINE, so only
// meaningful while no CScopedRegistryOverride redirects it.
inline std::wstring PendingFileRenames() {
  wchar_t data[32768] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                   L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring joined(data, size / sizeof(wchar_t));
  std::replace(joined.begin(), joined.end(), L'\0', L'|');
  return joined;
}
