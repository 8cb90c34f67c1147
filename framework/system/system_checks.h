#pragma once

#include <windows.h>

namespace Utils {

// From ntdll's RtlGetNtVersionNumbers, which no compatibility shim lies to; ntdll is
// loaded once, only when its signature verifies. Build keeps its low 16 bits.
bool GetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build);
bool IsVistaOrLater();
// Answered once per process.
bool Is64BitWindows();

// Membership of BUILTIN\Administrators that is enabled in the current token, so false
// in a filtered (UAC) token.
bool IsRunningAsAdmin();
// Membership whether enabled or not.
bool IsAdminUser();

}  // namespace Utils
