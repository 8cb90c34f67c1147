/*
 * Copies a module's embedded resource into a file and returns 0, or a negative code for the step
 * that failed. The file handle is closed by its scoped owner on every return.
 */
#include "framework/resource_file.h"

#include "framework/scoped_handle.h"

namespace Utils {

int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path) {
  // Readers may look while it is written, but nobody else may write into it.
  CScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The file is created and truncated before the resource is looked up, so later failures leave it
  // empty or partly written.
  if (!file.valid()) return -1;
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  const DWORD size = info ? SizeofResource(module, info) : 0;
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  if (!loaded || size == 0) return -4;
  const void* data = LockResource(loaded);
  if (!data) return -5;
  DWORD written = 0;
  if (!WriteFile(file.get(), data, size, &written, nullptr)) return -6;
  return written == size ? 0 : -7;
}

}  // namespace Utils
