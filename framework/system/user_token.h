#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

// The rights of the user behind an elevated process, for work an elevated run must not do
// with its own: starting a program from a folder the user can write, or trusting a folder
// only because the user owns it.
namespace Utils {

// The process token's user as a string SID ("S-1-5-21-..."); empty when it cannot be read.
std::wstring GetTokenUserSid();
// A SID in its string form ("S-1-5-32-544"); empty for null or when it cannot be written.
std::wstring SidToString(PSID sid);

// The owner of the file or folder behind a handle, as a string SID; empty when it cannot
// be read. A handle without READ_CONTROL is opened again through itself to read it.
std::wstring GetHandleOwnerSid(HANDLE handle);
// Tests: Wine gives every file the owner of the token's user, so a folder of someone
// else is shown with an owner the test names. Null restores the real reader.
using HandleOwnerReader = std::wstring (*)(HANDLE handle);
void SetHandleOwnerReaderForTesting(HandleOwnerReader reader);

// A primary token for the filtered (linked) token that UAC keeps beside an elevated one.
// Invalid where there is none (UAC off, the built-in Administrator, not elevated) or it
// cannot become a primary token (Windows gives it to a caller without the TCB privilege
// at identification level only).
CScopedKernelHandle OpenLinkedUserToken();
// The process's own token with the Administrators group for deny only, its privileges
// but change-notify dropped and, where the system allows it, medium integrity: what a
// standard user's program gets.
CScopedKernelHandle MakeRestrictedUserToken();
// True when the token has BUILTIN\Administrators enabled (not deny-only).
bool TokenHasEnabledAdministrators(HANDLE token);

// Starts exe (hidden when asked) with the linked token, else the restricted one. False,
// with the last error of the last try kept, when neither starts it; the caller owns the
// process handle.
bool StartWithUserRights(const std::wstring& exe, const std::wstring& arguments, bool hidden,
                         CScopedKernelHandle* process);

}  // namespace Utils
