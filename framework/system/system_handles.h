#pragma once

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// One entry of the system handle table (information class 16), 24 bytes on x64.
struct SystemHandleEntry {
  ULONG process_id;
  UCHAR object_type;
  UCHAR flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK granted_access;
};

struct SystemHandleTable {
  ULONG count;
  SystemHandleEntry entries[1];
};

struct SystemHandleTableFree {
  void operator()(SystemHandleTable* table) const { std::free(table); }
};
using SystemHandleTablePtr = std::unique_ptr<SystemHandleTable, SystemHandleTableFree>;

// Every handle of every process; null when the table cannot be read.
SystemHandleTablePtr QuerySystemHandles();

// The object manager's name of the object behind handle (\BaseNamedObjects\...).
bool GetHandleObjectName(HANDLE handle, std::wstring* name);

// Name queries block forever on some handle kinds (a pipe with a pending read): asks
// on a thread and gives up after 100 ms, ending that thread.
bool IsHandleQueryHanging(HANDLE handle);

// The visible window of another process that holds the named "Global\..." mutex, or
// null. Opens the mutex (asking for ownership) and keeps it for the rest of the process.
HWND FindMutexOwnerWindow(const wchar_t* mutex_name);

struct FileLocker {
  DWORD pid;
  std::wstring file_path;  // drive-letter form when a drive maps the device
};

// The other processes that hold a file open whose path contains path (compared without
// case), one entry per process and file; false when the handle table cannot be read.
bool FindFileLockers(const std::wstring& path, std::vector<FileLocker>* lockers);

// Terminates the process with exit code 0; the result of TerminateProcess. The id is
// looked up now: to end what a walk found, use CDirectoryProcessEnder, which holds each
// process from the walk on.
bool TerminateProcessById(DWORD pid);
