/*
 * Writes embedded resources to disk, sharing FindResourceBytes, whose negative codes pass through
 * unchanged. ReleaseResourceToFile creates or truncates the target before it looks up the
 * resource, so a missing resource still leaves an empty file. ReleaseDecodedResourceToFolder finds
 * and decodes the resource first. Only then does it hand the whole result to
 * CWalkedFolder::ReplaceFileWhole, so an earlier failure never touches the file.
 */
#include "framework/app/resource_file.h"

#include "framework/files/walked_folder.h"
#include "framework/system/scoped_handle.h"

namespace Utils {

namespace {

// Finds the resource; 0 with *data and *size set, else the result the release functions
// return.
int FindResourceBytes(HMODULE module, int id, const wchar_t* type, const void** data, DWORD* size) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  *size = info ? SizeofResource(module, info) : 0;
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  if (!loaded || *size == 0) {
    // The last error is set only when the resource was found but would not load or is empty; when
    // FindResourceW failed, its own error stays.
    if (info) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return -4;
  }
  *data = LockResource(loaded);
  return *data ? 0 : -5;
}

int WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr)) return -6;
  // A call that succeeds but writes fewer than size bytes gives -7, apart from a failed call's -6.
  return written == size ? 0 : -7;
}

}  // namespace

int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path) {
  // Readers may look while it is written, but nobody else may write into it.
  CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return -1;
  const void* data = nullptr;
  DWORD size = 0;
  const int found = FindResourceBytes(module, id, type, &data, &size);
  return found != 0 ? found : WriteAll(file.get(), data, size);
}

int ReleaseDecodedResourceToFolder(HMODULE module, int id, const wchar_t* type, const CWalkedFolder& folder,
                                   const std::wstring& name, const ResourceDecoder& decode) {
  const void* data = nullptr;
  DWORD size = 0;
  const int found = FindResourceBytes(module, id, type, &data, &size);
  if (found != 0) return found;
  std::string bytes;
  // The decoder's result is used only if it returns true; whatever it left in bytes on failure is
  // dropped.
  if (!decode(data, size, &bytes)) {
    SetLastError(ERROR_INVALID_DATA);
    return -8;
  }
  return folder.ReplaceFileWhole(name, bytes) ? 0 : -1;
}

}  // namespace Utils
