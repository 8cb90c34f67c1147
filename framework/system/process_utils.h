#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

namespace Utils {

// The desktop shell's (Explorer's) token as a primary token: the signed-in user, without
// elevation where UAC is on. Invalid when there is no shell or its token cannot be taken.
CScopedKernelHandle OpenDesktopUserToken();
// Starts a process with a primary token that is not a restricted form of the caller's own
// (CreateProcessWithTokenW); false when the system offers no such start.
bool CreateProcessWithPrimaryToken(HANDLE token, const std::wstring& application, const std::wstring& command_line,
                                   const std::wstring& current_directory, STARTUPINFOW* startup_info,
                                   PROCESS_INFORMATION* process_info);

// From an elevated process: starts a process with the token of the desktop's shell
// (Explorer), that is as the signed-in user without elevation. False at the first step
// that fails; the caller owns the handles in process_info on success.
bool CreateProcessAsDesktopUser(const std::wstring& application, const std::wstring& command_line,
                                const std::wstring& current_directory, STARTUPINFOW* startup_info,
                                PROCESS_INFORMATION* process_info);

// Terminates another process with exit code 1; false for the own process or one that
// cannot be opened for termination.
bool KillOtherProcess(DWORD pid);

}  // namespace Utils

// Image path of a process, in drive-letter form; empty when it cannot be told.
std::wstring GetProcessFilePath(DWORD pid);

// Diagnostic: logs every running process with its path, signer and modules.
void PrintProcessMap();
