#include "framework/files/path_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace Utils {

std::wstring EnsureTrailingBackslash(const std::wstring& path) {
  if (path.empty() || path.back() == L'\\' || path.back() == L'/') return path;
  return path + L'\\';
}

std::wstring JoinPath(const std::wstring& base, const std::wstring& name) {
  return EnsureTrailingBackslash(base) + name;
}

std::wstring JoinPath3(const std::wstring& a, const std::wstring& b, const std::wstring& c) {
  return JoinPath(JoinPath(a, b), c);
}

std::wstring JoinPath4(const std::wstring& a, const std::wstring& b, const std::wstring& c,
                       const std::wstring& d) {
  return JoinPath(JoinPath3(a, b, c), d);
}

std::wstring MakePath(const std::wstring& base, const std::wstring& sub) {
  const std::wstring dir = EnsureTrailingBackslash(base);
  return sub.empty() ? dir : dir + sub;
}

std::wstring MakePathEx(const std::wstring& base, const std::wstring& sub, bool create) {
  const std::wstring path = EnsureTrailingBackslash(MakePath(base, sub));
  if (create && !PathIsDirectoryW(path.c_str())) {
    const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // A directory made at the same time by another process is as good as ours.
    if (result != ERROR_SUCCESS && !PathIsDirectoryW(path.c_str())) return std::wstring();
  }
  return path;
}

std::wstring GetDirectoryPart(const std::wstring& path) {
  const wchar_t* file = PathFindFileNameW(path.c_str());
  return path.substr(0, static_cast<size_t>(file - path.c_str()));
}

std::wstring GetFileNamePart(const std::wstring& path, bool with_extension) {
  const wchar_t* file = PathFindFileNameW(path.c_str());
  std::wstring name(file);
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  if (name.empty()) return path;
  if (!with_extension) {
    const wchar_t* extension = PathFindExtensionW(name.c_str());
    name.resize(static_cast<size_t>(extension - name.c_str()));
  }
  return name;
}

std::wstring StripLongPathPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

std::wstring GetFullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return std::wstring();
  full.resize(length);
  return full;
}

bool IsNormalLocalPath(const std::wstring& path) {
  const wchar_t drive = path.empty() ? 0 : static_cast<wchar_t>(path[0] | 0x20);
  if (path.size() < 3 || drive < L'a' || drive > L'z' || path[1] != L':' || path[2] != L'\\')
    return false;
  return path.find(L':', 2) == std::wstring::npos && GetFullPath(path) == path;
}

std::wstring GetModulePath() {
  wchar_t path[2048] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 2048);
  // A path that does not fit is cut by the call; better no path than a wrong one.
  if (length == 0 || length >= 2048) return std::wstring();
  return std::wstring(path, length);
}

std::wstring GetExecutablePath() { return GetModulePath(); }

std::wstring GetModuleDirectory() { return GetDirectoryPart(GetModulePath()); }

std::wstring GetModuleName(bool with_extension) {
  return GetFileNamePart(GetModulePath(), with_extension);
}

}  // namespace Utils
