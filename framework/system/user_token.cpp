#include "framework/system/user_token.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "framework/files/relative_open.h"
#include "framework/log/log.h"

namespace Utils {

namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using CScopedLocalMemory = std::unique_ptr<void, LocalFreer>;

constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kMediumIntegritySid[] = L"S-1-16-8192";

HandleOwnerReader g_owner_reader = nullptr;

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

struct SidFromText {
  explicit SidFromText(const wchar_t* text) {
    PSID raw = nullptr;
    if (ConvertStringSidToSidW(text, &raw)) sid.reset(raw);
  }
  CScopedLocalMemory sid;
};

// Windows lets a process lower its children's integrity; Wine may not keep labels at all.
void LowerToMediumIntegrity(HANDLE token) {
  SidFromText medium(kMediumIntegritySid);
  TOKEN_MANDATORY_LABEL label = {};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = medium.sid.get();
  if (!medium.sid ||
      !SetTokenInformation(token, TokenIntegrityLevel, &label,
                           sizeof(label) + GetLengthSid(medium.sid.get()))) {
    LogWarn(L"MakeRestrictedUserToken, medium integrity not set, error=%d", GetLastError());
  }
}

bool StartWithToken(HANDLE token, const std::wstring& exe, const std::wstring& arguments,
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
  if (!CreateProcessAsUserW(token, exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  process->reset(info.hProcess);
  return true;
}

}  // namespace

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
  DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                 nullptr, nullptr, &raw);
  if (status == ERROR_ACCESS_DENIED) {
    // A handle held without the right to read its security: the same object opened
    // again through it, checked to be it.
    Utils::HeldEntry reopened;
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

CScopedKernelHandle OpenLinkedUserToken() {
  const CScopedKernelHandle own = OpenOwnToken(TOKEN_QUERY);
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  if (!own.valid() ||
      !GetTokenInformation(own.get(), TokenElevationType, &type, sizeof(type), &size) ||
      type != TokenElevationTypeFull)
    return CScopedKernelHandle();
  TOKEN_LINKED_TOKEN linked = {};
  if (!GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof(linked), &size))
    return CScopedKernelHandle();
  const CScopedKernelHandle filtered(linked.LinkedToken);
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(filtered.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                        TokenPrimary, &primary)) {
    LogInfo(L"OpenLinkedUserToken, no primary token of the linked one, error=%d", GetLastError());
    return CScopedKernelHandle();
  }
  return CScopedKernelHandle(primary);
}

CScopedKernelHandle MakeRestrictedUserToken() {
  const CScopedKernelHandle own =
      OpenOwnToken(TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT);
  SidFromText admins(kAdministratorsSid);
  if (!own.valid() || !admins.sid) return CScopedKernelHandle();
  SID_AND_ATTRIBUTES deny_only = {admins.sid.get(), 0};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0,
                             nullptr, &restricted)) {
    LogError(L"MakeRestrictedUserToken failed, error=%d", GetLastError());
    return CScopedKernelHandle();
  }
  CScopedKernelHandle token(restricted);
  LowerToMediumIntegrity(token.get());
  return token;
}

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
    CScopedKernelHandle (*make)();
  } tokens[] = {{L"linked", &OpenLinkedUserToken}, {L"restricted", &MakeRestrictedUserToken}};
  DWORD error = ERROR_NO_TOKEN;
  for (const auto& candidate : tokens) {
    const CScopedKernelHandle token = candidate.make();
    if (!token.valid()) continue;
    // A token that still holds the administrators' rights would start the program elevated.
    if (TokenHasEnabledAdministrators(token.get())) {
      LogWarn(L"StartWithUserRights, the %s token is an administrator's, not used", candidate.kind);
      continue;
    }
    if (StartWithToken(token.get(), exe, arguments, hidden, process)) {
      LogInfo(L"StartWithUserRights, '%s' started with the %s token", exe.c_str(), candidate.kind);
      return true;
    }
    error = GetLastError();
    LogWarn(L"StartWithUserRights, '%s' with the %s token failed, error=%d", exe.c_str(),
            candidate.kind, static_cast<int>(error));
  }
  SetLastError(error);
  return false;
}

}  // namespace Utils
