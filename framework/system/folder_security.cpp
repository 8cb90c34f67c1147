#include "framework/system/folder_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/scoped_handle.h"

namespace Utils {

namespace {

constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
constexpr wchar_t kSystemSid[] = L"S-1-5-18";

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using CScopedLocalMemory = std::unique_ptr<void, LocalFreer>;

OwnerReader g_owner_reader = nullptr;

// The descriptor is applied by CreateDirectoryW itself, so there is no moment in which the
// folder exists with the parent's inherited ACL. "P" keeps the parent's entries out.
bool CreateDirectoryWithSddl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) {
    LogError(L"CreateDirectoryWithSddl, convert descriptor failed, error=%d", GetLastError());
    return false;
  }
  CScopedLocalMemory descriptor(raw);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  if (!CreateDirectoryW(path.c_str(), &attributes)) {
    LogError(L"CreateDirectoryWithSddl, create '%s' failed, error=%d", path.c_str(), GetLastError());
    return false;
  }
  return true;
}

std::wstring ReadOwnerSid(const std::wstring& path) {
  CScopedKernelHandle file(CreateFileW(path.c_str(), READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    LogError(L"ReadOwnerSid, open '%s' failed, error=%d", path.c_str(), GetLastError());
    return L"";
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD status = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &raw);
  if (status != ERROR_SUCCESS) {
    LogError(L"ReadOwnerSid, read owner of '%s' failed, error=%d", path.c_str(), static_cast<int>(status));
    return L"";
  }
  CScopedLocalMemory descriptor(raw);
  wchar_t* text = nullptr;
  if (!owner || !ConvertSidToStringSidW(owner, &text)) return L"";
  CScopedLocalMemory owned_text(text);
  return text;
}

std::wstring OwnerOf(const std::wstring& path) {
  return g_owner_reader ? g_owner_reader(path) : ReadOwnerSid(path);
}

}  // namespace

bool CreateAdminOnlyDirectory(const std::wstring& path) {
  return CreateDirectoryWithSddl(path, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

bool CreateMachineWideDirectory(const std::wstring& path) {
  // 0x1200a9: read, list, traverse and execute, the Users entry of Program Files.
  return CreateDirectoryWithSddl(path, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
}

bool CreateMachineWideDirectoryTree(const std::wstring& path) {
  std::vector<std::wstring> missing;
  std::wstring level = path;
  while (!level.empty() && IsPathSeparator(level.back())) level.pop_back();
  while (!level.empty() && GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.push_back(level);
    const size_t separator = level.find_last_of(L"\\/");
    if (separator == std::wstring::npos) break;
    level.resize(separator);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateMachineWideDirectory(*it)) return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsOwnedByAdministrators(const std::wstring& path) {
  const std::wstring owner = OwnerOf(path);
  if (owner.empty()) return false;
  if (owner == kAdministratorsSid || owner == kSystemSid) return true;
  const std::wstring program_files = GetProgramFilesPath(L"");
  return !program_files.empty() && owner == OwnerOf(program_files);
}

void SetOwnerReaderForTesting(OwnerReader reader) { g_owner_reader = reader; }

}  // namespace Utils
