/*
 * Builds and inspects access tokens so an elevated process can act with a standard user's rights:
 * it reads the process's user SID and a handle's owner SID, classifies the groups a standard
 * user's token holds for deny only, and builds a restricted medium-integrity copy of the own
 * token. StartWithUserRights tries the desktop user's token first and the restricted one second,
 * skips any that still has Administrators enabled, and starts the program with the first that
 * works. Three file-level function pointers let tests replace the owner reader and both token
 * sources.
 */
#include "framework/system/user_token.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/files/relative_open.h"
#include "framework/log/log.h"
#include "framework/system/process_utils.h"

namespace Utils {

namespace {

// Frees the memory the SID conversions and GetSecurityInfo hand back, which is released with
// LocalFree.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using CScopedLocalMemory = std::unique_ptr<void, LocalFreer>;

constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kMediumIntegritySid[] = L"S-1-16-8192";

// Null means GetHandleOwnerSid reads the real owner.
HandleOwnerReader g_owner_reader = nullptr;
// Token sources StartWithUserRights tries in order; the test setter swaps them, and null restores
// these defaults.
UserTokenMaker g_desktop_user_token = &OpenDesktopUserToken;
UserTokenMaker g_restricted_token = &MakeRestrictedUserToken;

// The first call only asks for the size and is expected to fail with ERROR_INSUFFICIENT_BUFFER;
// any other failure ends here. A zero size also gives false, so on true callers may cast
// buffer->data() to the structure asked for.
bool ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS which, std::vector<BYTE>* buffer) {
  DWORD size = 0;
  if (!GetTokenInformation(token, which, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  buffer->assign(size, 0);
  return size && GetTokenInformation(token, which, buffer->data(), size, &size);
}

CScopedKernelHandle OpenOwnToken(DWORD access) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), access, &raw)) return CScopedKernelHandle();
  return CScopedKernelHandle(raw);
}

// Parses a string SID; sid stays null when the text is malformed, and is freed with LocalFree when
// set.
struct SidFromText {
  explicit SidFromText(const wchar_t* text) {
    PSID raw = nullptr;
    if (ConvertStringSidToSidW(text, &raw)) sid.reset(raw);
  }
  CScopedLocalMemory sid;
};

// A child of an elevated process starts at high integrity unless its token says less.
bool LowerToMediumIntegrity(HANDLE token) {
  SidFromText medium(kMediumIntegritySid);
  TOKEN_MANDATORY_LABEL label = {};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = medium.sid.get();
  // The size covers the label plus the SID it points to; when the SID is null, && stops before
  // GetLengthSid is reached.
  return medium.sid && SetTokenInformation(token, TokenIntegrityLevel, &label,
                                           sizeof(label) + GetLengthSid(medium.sid.get()));
}

// Every privilege of the token but change-notify, which a standard user's token keeps.
// Named one by one: Wine keeps them all on DISABLE_MAX_PRIVILEGE alone.
bool PrivilegesToDrop(HANDLE token, std::vector<BYTE>* buffer, std::vector<LUID_AND_ATTRIBUTES>* drop) {
  LUID change_notify = {};
  if (!LookupPrivilegeValueW(nullptr, L"SeChangeNotifyPrivilege", &change_notify) ||
      !ReadTokenInformation(token, TokenPrivileges, buffer)) {
    return false;
  }
  const auto* held = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer->data());
  for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
    const LUID& luid = held->Privileges[i].Luid;
    if (luid.LowPart != change_notify.LowPart || luid.HighPart != change_notify.HighPart) {
      // Attributes 0 marks the LUID as a privilege to delete. A token holding 24 privileges, one
      // of them change-notify, gives 23 entries.
      drop->push_back({luid, 0});
    }
  }
  return true;
}

// The groups of the token that a standard user's token holds for deny only.
bool FilteredGroupsOf(HANDLE token, std::vector<BYTE>* buffer, std::vector<SID_AND_ATTRIBUTES>* filtered) {
  if (!ReadTokenInformation(token, TokenGroups, buffer)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer->data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (IsGroupFilteredForStandardUsers(SidToString(groups->Groups[i].Sid))) {
      // The SID points into buffer, so buffer must outlive filtered; CreateRestrictedToken makes
      // each listed group deny-only.
      filtered->push_back({groups->Groups[i].Sid, 0});
    }
  }
  return true;
}

// Quotes exe so a path with spaces stays one argument, then appends the arguments after a space.
// On success the thread handle is closed and the process handle handed over; on failure process is
// untouched and the last error comes from the failed start.
bool StartWithToken(HANDLE token, bool own, const std::wstring& exe, const std::wstring& arguments,
                    bool hidden, CScopedKernelHandle* process) {
  std::wstring command_line = L"\"" + exe + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info = {};
  // Another process's token needs the start that takes one; a restricted form of the
  // own token is started as the own.
  const bool started = own ? CreateProcessAsUserW(token, exe.c_str(), &command_line[0], nullptr, nullptr, FALSE,
                                                  0, nullptr, nullptr, &startup, &info) != FALSE
                           : CreateProcessWithPrimaryToken(token, exe, command_line, L"", &startup, &info);
  if (!started) return false;
  CloseHandle(info.hThread);
  process->reset(info.hProcess);
  return true;
}

}  // namespace

// The returned string is built before owned frees the system's text.
std::wstring SidToString(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::wstring();
  CScopedLocalMemory owned(text);
  return text;
}

std::wstring GetTokenUserSid() {
  const CScopedKernelHandle token = OpenOwnToken(TOKEN_QUERY);
  std::vector<BYTE> buffer;
  if (!token.valid() || !ReadTokenInformation(token.get(), TokenUser, &buffer)) {
    LogError(L"GetTokenUserSid failed, error=%d", GetLastError());
    return std::wstring();
  }
  return SidToString(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

std::wstring GetHandleOwnerSid(HANDLE handle) {
  if (g_owner_reader) return g_owner_reader(handle);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  // owner points into the descriptor in raw, so it is converted before descriptor frees raw on
  // return.
  DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                 nullptr, nullptr, &raw);
  if (status == ERROR_ACCESS_DENIED) {
    // A handle held without the right to read its security: the same object opened
    // again through it, checked to be it.
    Utils::HeldEntry reopened;
    // When the reopen fails, its last error becomes the status that is logged.
    status = Utils::ReopenHeld(handle, Utils::RelativeOpen::kSecurity, &reopened)
                 ? GetSecurityInfo(reopened.handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &raw)
                 : GetLastError();
  }
  if (status != ERROR_SUCCESS) {
    LogError(L"GetHandleOwnerSid failed, error=%d", static_cast<int>(status));
    return std::wstring();
  }
  CScopedLocalMemory descriptor(raw);
  return SidToString(owner);
}

void SetHandleOwnerReaderForTesting(HandleOwnerReader reader) { g_owner_reader = reader; }

bool IsGroupFilteredForStandardUsers(const std::wstring& sid) {
  // BUILTIN: Administrators, Power Users, Account, Server, Print and Backup Operators, RAS
  // Servers, Pre-Windows 2000 Compatible Access, Network Configuration and Cryptographic
  // Operators. A domain's (S-1-5-21-<domain>-<rid>): Enterprise Read-only Domain
  // Controllers, Domain Admins, Domain Controllers, Cert Publishers, Schema and
  // Enterprise Admins, Group Policy Creator Owners, Read-only Domain Controllers, RAS and
  // IAS Servers.
  static const unsigned long kBuiltin[] = {544, 547, 548, 549, 550, 551, 553, 554, 556, 569};
  static const unsigned long kDomain[] = {498, 512, 516, 517, 518, 519, 520, 521, 553};
  // Splits at the last dash: S-1-5-21-1-2-3-512 gives prefix S-1-5-21-1-2-3- and RID 512.
  const size_t cut = sid.find_last_of(L'-');
  // No dash, as in an empty string, or a trailing dash leaves no RID, so false.
  if (cut == std::wstring::npos || cut + 1 >= sid.size()) return false;
  const std::wstring prefix = sid.substr(0, cut + 1);
  wchar_t* end = nullptr;
  const unsigned long rid = wcstoul(sid.c_str() + cut + 1, &end, 10);
  // Any trailing non-digit, as in S-1-5-32-544x, makes the SID unlisted.
  if (*end != L'\0') return false;
  const auto listed = [rid](const unsigned long* rids, size_t count) {
    return std::find(rids, rids + count, rid) != rids + count;
  };
  if (prefix == L"S-1-5-32-") return listed(kBuiltin, sizeof(kBuiltin) / sizeof(kBuiltin[0]));
  // S-1-5-21-a-b-c-rid: a domain's (or the machine's own) account domain.
  return prefix.compare(0, 9, L"S-1-5-21-") == 0 && std::count(prefix.begin(), prefix.end(), L'-') == 7 &&
         listed(kDomain, sizeof(kDomain) / sizeof(kDomain[0]));
}

CScopedKernelHandle MakeRestrictedUserToken() {
  const CScopedKernelHandle own =
      OpenOwnToken(TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT);
  std::vector<BYTE> groups;
  std::vector<SID_AND_ATTRIBUTES> deny_only;
  std::vector<BYTE> privileges;
  std::vector<LUID_AND_ATTRIBUTES> drop;
  // groups and privileges own the memory the SIDs in deny_only point into, so they stay alive
  // through CreateRestrictedToken.
  if (!own.valid() || !FilteredGroupsOf(own.get(), &groups, &deny_only) ||
      !PrivilegesToDrop(own.get(), &privileges, &drop)) {
    LogError(L"MakeRestrictedUserToken, own token not read, error=%d", GetLastError());
    return CScopedKernelHandle();
  }
  HANDLE restricted = nullptr;
  // Empty lists are passed as null with a count of 0.
  if (!CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, static_cast<DWORD>(deny_only.size()),
                             deny_only.empty() ? nullptr : deny_only.data(), static_cast<DWORD>(drop.size()),
                             drop.empty() ? nullptr : drop.data(), 0, nullptr, &restricted)) {
    LogError(L"MakeRestrictedUserToken failed, error=%d", GetLastError());
    return CScopedKernelHandle();
  }
  CScopedKernelHandle token(restricted);
  if (!LowerToMediumIntegrity(token.get())) {
    LogError(L"MakeRestrictedUserToken, medium integrity not set, error=%d", GetLastError());
    return CScopedKernelHandle();
  }
  return token;
}

// When the Administrators SID or the group list cannot be read the answer is true, so an
// unreadable token counts as an administrator's and goes unused. A group found gives true only if
// it is enabled and not deny-only; no such group gives false.
bool TokenHasEnabledAdministrators(HANDLE token) {
  std::vector<BYTE> buffer;
  SidFromText admins(kAdministratorsSid);
  if (!admins.sid || !ReadTokenInformation(token, TokenGroups, &buffer)) return true;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[i];
    if (EqualSid(group.Sid, admins.sid.get()))
      return (group.Attributes & SE_GROUP_ENABLED) && !(group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY);
  }
  return false;
}

bool StartWithUserRights(const std::wstring& exe, const std::wstring& arguments, bool hidden,
                         CScopedKernelHandle* process) {
  const struct {
    const wchar_t* kind;
    UserTokenMaker make;
    bool own;
  } tokens[] = {{L"desktop user's", g_desktop_user_token, false}, {L"restricted", g_restricted_token, true}};
  // Kept when neither source gives a usable token; skipping an administrator's token leaves it
  // unchanged.
  DWORD error = ERROR_NO_TOKEN;
  for (const auto& candidate : tokens) {
    // The restricted source is asked only when the desktop user's token did not start the program.
    const CScopedKernelHandle token = candidate.make();
    if (!token.valid()) continue;
    // A token that still holds the administrators' rights would start the program elevated.
    if (TokenHasEnabledAdministrators(token.get())) {
      LogWarn(L"StartWithUserRights, the %s token is an administrator's, not used", candidate.kind);
      continue;
    }
    if (StartWithToken(token.get(), candidate.own, exe, arguments, hidden, process)) {
      LogInfo(L"StartWithUserRights, '%s' started with the %s token", exe.c_str(), candidate.kind);
      return true;
    }
    // Kept before logging can change it, and set again for the caller at the end.
    error = GetLastError();
    LogWarn(L"StartWithUserRights, '%s' with the %s token failed, error=%d", exe.c_str(),
            candidate.kind, static_cast<int>(error));
  }
  LogError(L"StartWithUserRights, '%s' not started: no token with the user's rights, error=%d", exe.c_str(),
           static_cast<int>(error));
  SetLastError(error);
  return false;
}

void SetUserTokenMakersForTesting(UserTokenMaker desktop_user, UserTokenMaker restricted) {
  g_desktop_user_token = desktop_user ? desktop_user : &OpenDesktopUserToken;
  g_restricted_token = restricted ? restricted : &MakeRestrictedUserToken;
}

}  // namespace Utils
