#include "framework/system/system_handles.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "framework/files/device_paths.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"

namespace {

const ULONG kSystemHandleInformation = 16;
const ULONG kObjectNameInformation = 1;
const ULONG kFileNameInformation = 9;
const NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
const NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
const DWORD kHangLimitMs = 100;

using NtQuerySystemInformationFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
using NtQueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using NtQueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

template <typename Fn>
Fn NtdllFunction(const char* name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

NtQuerySystemInformationFn QuerySystemInformation() {
  static const auto fn = NtdllFunction<NtQuerySystemInformationFn>("NtQuerySystemInformation");
  return fn;
}

struct WindowSearch {
  DWORD pid;
  HWND window;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid) return TRUE;
  // The window's own style: IsWindowVisible is false for any child of a hidden parent.
  if (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE)
    search->window = window;
  else
    EnumChildWindows(window, FindVisibleWindow, param);
  return TRUE;
}

struct FileNameQuery {
  HANDLE handle;
  HANDLE started;
};

DWORD WINAPI QueryFileName(LPVOID param) {
  static const auto query = NtdllFunction<NtQueryInformationFileFn>("NtQueryInformationFile");
  const auto* request = static_cast<const FileNameQuery*>(param);
  const HANDLE handle = request->handle;
  SetEvent(request->started);
  if (!query) return 0;
  IO_STATUS_BLOCK status = {};
  BYTE buffer[1024];
  query(handle, &status, buffer, sizeof(buffer), kFileNameInformation);
  return 0;
}

// \BaseNamedObjects\<rest> for Global\<rest>, which is how the object manager names a
// global object; empty for any other name.
std::wstring GlobalObjectPattern(const std::wstring& name) {
  const std::wstring global = L"Global\\";
  if (!Utils::StartsWith(name, global)) return L"";
  return L"\\BaseNamedObjects" + name.substr(global.size() - 1);
}

// The handle's object type in the table, found through the process's own handle.
UCHAR OwnObjectType(const SystemHandleTable& table, HANDLE own) {
  const DWORD self = GetCurrentProcessId();
  for (ULONG i = 0; i < table.count; ++i) {
    const SystemHandleEntry& entry = table.entries[i];
    if (entry.process_id == self && entry.handle == static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(own)))
      return entry.object_type;
  }
  return 0;
}

// A copy of another process's handle in this one; invalid when it cannot be made.
CScopedKernelHandle DuplicateEntryHandle(const SystemHandleEntry& entry) {
  CScopedKernelHandle owner(OpenProcess(PROCESS_DUP_HANDLE, FALSE, entry.process_id));
  if (!owner.valid()) return CScopedKernelHandle();
  HANDLE raw = nullptr;
  if (!DuplicateHandle(owner.get(), reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.handle)),
                       GetCurrentProcess(), &raw, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return CScopedKernelHandle();
  return CScopedKernelHandle(raw);
}

// The name of another process's handle, asked only when the query cannot hang.
bool GetEntryObjectName(const SystemHandleEntry& entry, std::wstring* name) {
  CScopedKernelHandle duplicate = DuplicateEntryHandle(entry);
  return duplicate.valid() && !IsHandleQueryHanging(duplicate.get()) &&
         GetHandleObjectName(duplicate.get(), name);
}

}  // namespace

SystemHandleTablePtr QuerySystemHandles() {
  NtQuerySystemInformationFn query = QuerySystemInformation();
  if (!query) return nullptr;
  BYTE probe[32];
  ULONG needed = 0;
  if (query(kSystemHandleInformation, probe, sizeof(probe), &needed) != kStatusInfoLengthMismatch)
    return nullptr;
  ULONG size = needed;
  for (;;) {
    SystemHandleTablePtr table(static_cast<SystemHandleTable*>(std::malloc(size)));
    if (!table) return nullptr;
    needed = 0;
    NTSTATUS status = query(kSystemHandleInformation, table.get(), size, &needed);
    if (status == kStatusInfoLengthMismatch) {
      // Handles come and go between calls; never ask again with a block no larger.
      size = needed > size ? needed : size * 2;
      continue;
    }
    if (!NT_SUCCESS(status)) return nullptr;
    return table;
  }
}

bool GetHandleObjectName(HANDLE handle, std::wstring* name) {
  static const auto query = NtdllFunction<NtQueryObjectFn>("NtQueryObject");
  if (!query) return false;
  std::vector<BYTE> buffer(1024);
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = query(handle, kObjectNameInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &needed)) == kStatusBufferOverflow)
    buffer.resize(needed > buffer.size() ? needed : buffer.size() * 2);
  if (!NT_SUCCESS(status)) return false;
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (!text->Buffer || text->Length == 0) return false;
  name->assign(text->Buffer, text->Length / sizeof(wchar_t));
  return true;
}

bool IsHandleQueryHanging(HANDLE handle) {
  CScopedKernelHandle started(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!started.valid()) return false;
  FileNameQuery request = {handle, started.get()};
  CScopedKernelHandle thread(CreateThread(nullptr, 0, QueryFileName, &request, 0, nullptr));
  if (!thread.valid()) return false;
  // The limit counts from the query, not from thread creation: a thread still starting
  // up may hold the loader lock, and ending it there would leave the lock taken.
  const HANDLE either[] = {started.get(), thread.get()};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
  if (WaitForSingleObject(thread.get(), kHangLimitMs) != WAIT_TIMEOUT) return false;
  TerminateThread(thread.get(), 0);
  return true;
}

HWND FindMutexOwnerWindow(const wchar_t* mutex_name) {
  if (!mutex_name) return nullptr;
  const std::wstring pattern = GlobalObjectPattern(mutex_name);
  if (pattern.empty()) return nullptr;
  // Kept open for the rest of the process: it names the object type to look for, and
  // holding it keeps the mutex alive.
  HANDLE own = CreateMutexW(nullptr, TRUE, mutex_name);
  if (!own) return nullptr;

  SystemHandleTablePtr table = QuerySystemHandles();
  if (!table) return nullptr;
  const DWORD self = GetCurrentProcessId();
  const UCHAR mutex_type = OwnObjectType(*table, own);

  WindowSearch search = {0, nullptr};
  for (ULONG i = 0; i < table->count && !search.window; ++i) {
    const SystemHandleEntry& entry = table->entries[i];
    if (entry.process_id == self || entry.object_type != mutex_type) continue;
    std::wstring object_name;
    if (!GetEntryObjectName(entry, &object_name) || object_name.find(pattern) == std::wstring::npos)
      continue;
    search.pid = entry.process_id;
    EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
  }
  return search.window;
}

bool FindFileLockers(const std::wstring& path, std::vector<FileLocker>* lockers) {
  if (path.empty()) return false;
  // A file of our own, open while the table is taken, names the file object type.
  CScopedKernelHandle own(CreateFileW(Utils::GetModulePath().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!own.valid()) return false;
  SystemHandleTablePtr table = QuerySystemHandles();
  if (!table) return false;
  const UCHAR file_type = OwnObjectType(*table, own.get());
  std::vector<Utils::DosDevice> devices;
  Utils::GetDosDevices(&devices);
  const std::wstring wanted = Utils::ToLower(path);
  const DWORD self = GetCurrentProcessId();
  for (ULONG i = 0; i < table->count; ++i) {
    const SystemHandleEntry& entry = table->entries[i];
    if (entry.process_id == self || entry.object_type != file_type) continue;
    std::wstring object_name;
    if (!GetEntryObjectName(entry, &object_name)) continue;
    std::wstring file_path = Utils::DevicePathToDosPath(object_name, devices);
    if (file_path.empty()) file_path = object_name;
    if (Utils::ToLower(file_path).find(wanted) == std::wstring::npos) continue;
    const bool known = std::any_of(lockers->begin(), lockers->end(), [&](const FileLocker& locker) {
      return locker.pid == entry.process_id && _wcsicmp(locker.file_path.c_str(), file_path.c_str()) == 0;
    });
    if (!known) lockers->push_back(FileLocker{entry.process_id, file_path});
  }
  return true;
}

bool TerminateProcessById(DWORD pid) {
  // Only the right it uses, and no child process inherits it.
  CScopedKernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process.valid()) return false;
  return TerminateProcess(process.get(), 0) != FALSE;
}
