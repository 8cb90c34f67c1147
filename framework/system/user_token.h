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

// A group that the system filters out of a standard user's token (made deny-only there):
// the administrators' and operators' groups of the machine and of a domain.
bool IsGroupFilteredForStandardUsers(const std::wstring& sid);
// The process's own token as a standard user's is made: every group the system filters
// for deny only, every privilege but change-notify dropped, medium integrity. Invalid,
// with a log line, when one of these cannot be done.
CScopedKernelHandle MakeRestrictedUserToken();
// True when the token has BUILTIN\Administrators enabled (not deny-only).
bool TokenHasEnabledAdministrators(HANDLE token);

// Starts exe (hidden when asked) with the desktop user's own token, else with the
// restricted one; a token that still has the administrators' group enabled is never used.
// False, with a log line and the last error of the last try kept, when neither starts
// it; the caller owns the process handle.
bool StartWithUserRights(const std::wstring& exe, const std::wstring& arguments, bool hidden,
                         CScopedKernelHandle* process);

// Tests: where the two tokens come from (null puts the real one back). Under Wine there is
// no desktop user's token, and integrity levels are not kept.
using UserTokenMaker = CScopedKernelHandle (*)();
void SetUserTokenMakersForTesting(UserTokenMaker desktop_user, UserTokenMaker restricted);

}  // namespace Utils
