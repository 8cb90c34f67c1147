/*
 * Copies an embedded Win32 resource into a string, optionally without a leading UTF-8 byte-order
 * mark. LoadResourceData finds, loads and locks the resource, then passes the bytes through
 * SkipUtf8Bom before copying them.
 */
#include "framework/app/resource_data.h"

namespace Utils {

const char* SkipUtf8Bom(const char* data, size_t* length) {
  // The test *length > 2 means three or more bytes, so input that is only the mark ends with
  // length 0 and a pointer past it.
  if (data && length && *length > 2 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF) {
    *length -= 3;
    return data + 3;
  }
  return data;
}

int LoadResourceData(HMODULE module, int id, const wchar_t* type, std::string* out, bool skip_bom) {
  // The string is cleared before anything can fail, so every 0 or -3 return leaves it empty.
  out->clear();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!info) return 0;
  DWORD size = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  // A load failure and an empty resource both return 0, the same as a missing one.
  if (!loaded || size == 0) return 0;
  const char* data = static_cast<const char*>(LockResource(loaded));
  if (!data) return -3;
  size_t length = size;
  if (skip_bom) data = SkipUtf8Bom(data, &length);
  out->assign(data, length);
  return static_cast<int>(length);
}

}  // namespace Utils
