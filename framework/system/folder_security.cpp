#include "framework/system/folder_security.h"

#include <windows.h>

#include <sddl.h>

#include <memory>

#include "framework/log/log.h"

namespace Utils {

namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using CScopedLocalDescriptor = std::unique_ptr<void, LocalFreer>;

// The descriptor is applied by CreateDirectoryW itself, so there is no moment in which the
// folder exists with the parent's inherited ACL. "P" keeps the parent's entries out.
bool CreateDirectoryWithSddl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr)) {
    LogError(L"CreateDirectoryWithSddl, convert descriptor failed, error=%d", GetLastError());
    return false;
  }
  CScopedLocalDescriptor descriptor(raw);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  if (!CreateDirectoryW(path.c_str(), &attributes)) {
    LogError(L"CreateDirectoryWithSddl, create '%s' failed, error=%d", path.c_str(), GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool CreateAdminOnlyDirectory(const std::wstring& path) {
  return CreateDirectoryWithSddl(path, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

}  // namespace Utils
