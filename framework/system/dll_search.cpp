#include "framework/system/dll_search.h"

#include <delayimp.h>

#include <cstdio>

#include "framework/files/path_utils.h"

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

// The delay-load helper asks here before it loads a delay-loaded DLL by its bare name,
// which would search the program's folder first. A DLL missing from System32 fails the
// call as a missing static import would fail the start, never with a search elsewhere.
FARPROC WINAPI LoadDelayedImport(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  std::wstring name;
  for (const char* c = info->szDll; *c; ++c) name += static_cast<unsigned char>(*c);
  HMODULE module = LoadSystem32Dll(name);
  if (!module) {
    const DWORD error = GetLastError();
    // Not the log: writing a line may itself need a delay-loaded DLL.
    std::fprintf(stderr, "delay-loaded %s not loaded from System32, error=%lu\n", info->szDll, error);
    std::fflush(stderr);
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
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

HMODULE LoadSystem32Dll(const std::wstring& name) {
  // The folder from kernel32 itself: the delay-load hook comes here for the shell's own
  // DLLs too (the launcher delay-loads them), so nothing here may call into them.
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = JoinPath(system, name);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Windows 7 without the search-flags update knows no LOAD_LIBRARY_SEARCH_*: from a full
  // path, the altered order looks in the DLL's own folder (System32) first.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

}  // namespace Utils

// Linked into every program that calls SetDefaultDllDirectoriesSystem32 (all three do, in
// their entry function), ahead of the C runtime's empty default; C linkage from
// <delayimp.h>.
PfnDliHook __pfnDliNotifyHook2 = Utils::LoadDelayedImport;
