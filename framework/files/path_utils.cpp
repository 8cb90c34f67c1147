#include "framework/files/path_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "framework/files/file_utils.h"

namespace Utils {

namespace {

// Since Windows 8 the shell's path parsers live in kernelbase, and shlwapi's exports only
// forward there. Taken from kernelbase, a program that wants nothing else of the shell
// never loads shlwapi, which starts user32 (under Wine a third of the launcher's way to
// the application). Windows 7 has them in shlwapi alone.
template <typename Function>
Function KernelbaseOr(const char* name, Function shlwapi_function) {
  HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  FARPROC found = kernelbase ? GetProcAddress(kernelbase, name) : nullptr;
  return found ? reinterpret_cast<Function>(reinterpret_cast<void*>(found)) : shlwapi_function;
}

const wchar_t* FindFileName(const wchar_t* path) {
  static const auto find = KernelbaseOr("PathFindFileNameW", &PathFindFileNameW);
  return find(path);
}

const wchar_t* FindExtension(const wchar_t* path) {
  static const auto find = KernelbaseOr("PathFindExtensionW", &PathFindExtensionW);
  return find(path);
}

}  // namespace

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
  if (create && !IsExistingDirectory(path)) {
    const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // A directory made at the same time by another process is as good as ours.
    if (result != ERROR_SUCCESS && !IsExistingDirectory(path)) return std::wstring();
  }
  return path;
}

std::wstring GetDirectoryPart(const std::wstring& path) {
  const wchar_t* file = FindFileName(path.c_str());
  return path.substr(0, static_cast<size_t>(file - path.c_str()));
}

std::wstring GetFileNamePart(const std::wstring& path, bool with_extension) {
  const wchar_t* file = FindFileName(path.c_str());
  std::wstring name(file);
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  if (name.empty()) return path;
  if (!with_extension) {
    const wchar_t* extension = FindExtension(name.c_str());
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
  // The full form drops the last name's trailing dots and blanks, but keeps a blank that
  // ends a folder's name above it.
  for (const std::wstring& name : SplitPathNames(path.substr(3))) {
    if (name.back() == L'.' || name.back() == L' ') return false;
  }
  return path.find(L':', 2) == std::wstring::npos && GetFullPath(path) == path;
}

std::wstring GetLongPath(const std::wstring& path) {
  std::wstring there = path;
  while (there.size() > 3 && IsPathSeparator(there.back())) there.pop_back();
  const std::wstring separators = path.substr(there.size());
  std::wstring below;
  for (;;) {
    const DWORD size = GetLongPathNameW(there.c_str(), nullptr, 0);
    std::vector<wchar_t> buffer(size + 1);
    const DWORD length = size == 0 ? 0 : GetLongPathNameW(there.c_str(), buffer.data(), size + 1);
    if (length != 0 && length <= size) {
      const std::wstring long_there(buffer.data(), length);
      return (below.empty() ? long_there : JoinPath(long_there, below)) + separators;
    }
    const size_t cut = there.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 2 || cut + 1 == there.size()) return path;
    below = below.empty() ? there.substr(cut + 1) : JoinPath(there.substr(cut + 1), below);
    // A drive's root keeps its backslash: "C:" alone names the drive's current folder.
    there.resize(cut == 2 ? 3 : cut);
  }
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

std::vector<std::wstring> SplitPathNames(const std::wstring& path) {
  std::vector<std::wstring> names;
  std::wstring name;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += path[i];
    }
  }
  return names;
}

}  // namespace Utils
