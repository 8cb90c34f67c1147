#pragma once

#include <windows.h>

#include <string>

#include "framework/files/known_folders.h"
#include "framework/text/text_conversion.h"

// Linux symbolic links, made while a test runs (for example from a test seam, between a
// check and the use it guards). Wine shows a link to a folder as a directory link (one to
// a file as a plain file), and its own CreateSymbolicLinkW makes nothing, so the link
// comes from the Linux side.
namespace test_unix_link {

// Wine's own export: absent on Windows, where these helpers report failure.
inline std::wstring UnixPath(const std::wstring& windows_path) {
  typedef char*(CDECL * UnixFileNameFn)(const WCHAR*);
  const auto to_unix = reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return std::wstring();
  char* unix_path = to_unix(windows_path.c_str());
  if (!unix_path) return std::wstring();
  const std::wstring result = Utils::Utf8ToWide(unix_path);
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

// Starts a Linux program. start.exe cannot always wait for one, so callers wait for what
// it does.
inline void RunUnix(const std::wstring& arguments) {
  std::wstring command = L"\"" + Utils::GetSystem32Path(L"start.exe") + L"\" /wait /unix " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
}

inline bool WaitForAttributes(const std::wstring& path, bool (*done)(DWORD attributes)) {
  // A Linux program started through Wine may take seconds on a loaded machine.
  for (int wait = 0; wait < 1500; ++wait) {
    if (done(GetFileAttributesW(path.c_str()))) return true;
    Sleep(20);
  }
  return false;
}

inline bool Make(const std::wstring& link, const std::wstring& target) {
  const std::wstring unix_link = UnixPath(link);
  const std::wstring unix_target = UnixPath(target);
  if (unix_link.empty() || unix_target.empty()) return false;
  RunUnix(L"/bin/ln -s \"" + unix_target + L"\" \"" + unix_link + L"\"");
  // A link to a file shows as a plain file.
  return WaitForAttributes(link, [](DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; });
}

// Removes the link, never what it points at (Wine's own delete would take the target).
inline bool Remove(const std::wstring& link) {
  const std::wstring unix_link = UnixPath(link);
  if (unix_link.empty()) return false;
  RunUnix(L"/bin/rm -f \"" + unix_link + L"\"");
  return WaitForAttributes(link, [](DWORD attributes) { return attributes == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace test_unix_link
