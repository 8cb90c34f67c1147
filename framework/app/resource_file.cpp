#include "framework/app/resource_file.h"

#include "framework/system/scoped_handle.h"

namespace Utils {

namespace {

// Creates the file at path and finds the resource; 0 with *data and *size set, else the
// result the release functions return.
int OpenRelease(HMODULE module, int id, const wchar_t* type, const std::wstring& path,
                CScopedKernelHandle* file, const void** data, DWORD* size) {
  // Readers may look while it is written, but nobody else may write into it.
  file->reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file->valid()) return -1;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  *size = info ? SizeofResource(module, info) : 0;
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  if (!loaded || *size == 0) return -4;
  *data = LockResource(loaded);
  return *data ? 0 : -5;
}

int WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr)) return -6;
  return written == size ? 0 : -7;
}

}  // namespace

int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path) {
  CScopedKernelHandle file;
  const void* data = nullptr;
  DWORD size = 0;
  const int opened = OpenRelease(module, id, type, path, &file, &data, &size);
  return opened != 0 ? opened : WriteAll(file.get(), data, size);
}

int ReleaseDecodedResourceToFile(HMODULE module, int id, const wchar_t* type,
                                 const std::wstring& path, const ResourceDecoder& decode) {
  CScopedKernelHandle file;
  const void* data = nullptr;
  DWORD size = 0;
  const int opened = OpenRelease(module, id, type, path, &file, &data, &size);
  if (opened != 0) return opened;
  std::string bytes;
  if (!decode(data, size, &bytes) || bytes.size() > MAXDWORD) return -8;
  return WriteAll(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace Utils
