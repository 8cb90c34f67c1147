#include "framework/dll_search.h"

#include <windows.h>

#include <cstdio>

namespace Utils {

namespace {

bool IsWindows8OrLater() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = 6;
  info.dwMinorVersion = 2;
  info.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask) != FALSE;
}

}  // namespace

void SetDefaultDllDirectoriesSystem32() {
  if (!IsWindows8OrLater()) return;
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel32 ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                           GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                     : nullptr;
  if (!fn) {
    std::printf("SetDefaultDllDirectories not found");
    return;
  }
  if (!fn(LOAD_LIBRARY_SEARCH_SYSTEM32)) std::printf("SetDefaultDllDirectories failed");
}

}  // namespace Utils
