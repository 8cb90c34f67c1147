/*
 * Answers questions about the running system: the NT version numbers read from ntdll, whether
 * Windows itself is 64-bit, and whether the current token belongs to BUILTIN\Administrators. Both
 * admin checks build the same Administrators SID through a small owner class. IsRunningAsAdmin
 * counts the group only when it is enabled in the effective token, while IsAdminUser walks the
 * token's groups and counts it whether enabled or not. The version and 64-bit answers are fixed
 * once per process.
 */
#include "framework/system/system_checks.h"

#include <atomic>
#include <vector>

#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/trust_utils.h"

namespace Utils {

namespace {

// Owns the BUILTIN\Administrators SID; get() is null when allocation failed, and copying is
// deleted because each copy would free the same SID.
class CAdminsSid {
 public:
  CAdminsSid() {
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid_))
      sid_ = nullptr;
  }
  ~CAdminsSid() {
    if (sid_) FreeSid(sid_);
  }
  CAdminsSid(const CAdminsSid&) = delete;
  CAdminsSid& operator=(const CAdminsSid&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

bool IsEnabledAdminMember() {
  CAdminsSid admins;
  BOOL member = FALSE;
  // With a null token, CheckTokenMembership checks the calling thread's effective token and
  // reports only enabled groups; any failure counts as not a member.
  if (!admins.get() || !CheckTokenMembership(nullptr, admins.get(), &member)) return false;
  return member != FALSE;
}

}  // namespace

bool GetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build) {
  // Static, so a failed load is never retried: every later call returns false.
  static const HMODULE ntdll = LoadMicrosoftSystem32Dll(L"ntdll.dll");
  if (!ntdll) return false;
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  auto fn = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
  if (!fn) return false;
  fn(major, minor, build);
  *build &= 0xFFFF;  // the high bits are flags (checked or free build)
  return true;
}

bool IsVistaOrLater() {
  DWORD major = 0, minor = 0, build = 0;
  // For example XP reports major 5 and gives false; Vista reports 6 and gives true.
  return GetNtVersionNumbers(&major, &minor, &build) && major > 5;
}

bool Is64BitWindows() {
  // -1 means not yet known. Two threads may compute at once, but both store the same answer.
  static std::atomic<int> answer{-1};
  int known = answer.load();
  if (known >= 0) return known == 1;

  bool is64 = false;
  OSVERSIONINFOEXW extended = {};
  extended.dwOSVersionInfoSize = sizeof(extended);
  OSVERSIONINFOW plain = {};
  plain.dwOSVersionInfoSize = sizeof(plain);
  // Either version query succeeding only gates the architecture check; if both fail, the cached
  // answer is false.
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)) || GetVersionExW(&plain)) {
    using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
    // Resolved at run time; unlike GetSystemInfo, it reports the native architecture even to a
    // 32-bit process under WOW64.
    auto fn = reinterpret_cast<GetNativeSystemInfoFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")));
    if (fn) {
      SYSTEM_INFO info = {};
      fn(&info);
      is64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
             info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    }
  }
  // False is cached too, including when a lookup above failed.
  answer.store(is64 ? 1 : 0);
  return is64;
}

bool IsRunningAsAdmin() {
  const bool enabled = IsEnabledAdminMember();
  LogInfo(L"AdminEnv:%d", enabled ? 1 : 0);
  return enabled;
}

bool IsAdminUser() {
  CScopedKernelHandle token;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    LogError(L"OpenProcessToken failed.");
    return false;
  }
  token.reset(raw);
  DWORD size = 0;
  // The first call only asks for the size and is expected to fail with ERROR_INSUFFICIENT_BUFFER;
  // any other error ends the check.
  if (!GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    LogError(L"GetTokenInformation size failed.");
    return false;
  }
  std::vector<BYTE> buffer;
  try {
    // resize can throw bad_alloc, which is turned into a logged false.
    buffer.resize(size);
  } catch (...) {
    LogError(L"malloc failed.");
    return false;
  }
  if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size)) {
    LogError(L"GetTokenInformation failed.");
    return false;
  }
  CAdminsSid admins;
  if (!admins.get()) {
    LogError(L"AllocateAndInitializeSid failed.");
    return false;
  }
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  bool member = false;
  bool enabled = false;
  // The first matching group decides. Its enabled bit is only logged, because the result is plain
  // membership.
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, admins.get())) {
      member = true;
      enabled = (groups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0;
      break;
    }
  }
  LogInfo(L"AdminUser:%d, AdminEnv:%d", member ? 1 : 0, enabled ? 1 : 0);
  return member;
}

}  // namespace Utils
