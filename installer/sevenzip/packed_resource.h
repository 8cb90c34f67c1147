#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The programs and the library an installer carries are packed at build time
// (tools/pack-resource.py), since they would otherwise be most of its size: the LZMA
// properties (5 bytes), the unpacked size (8 bytes, little-endian), then raw LZMA of
// the bytes after 7-Zip's x86 branch filter, which lets machine code pack tighter.
// False when the data is cut short, corrupt, or followed by anything.
bool UnpackResource(const void* data, size_t size, std::string* out);

// Utils::ReleaseResourceToFile for a packed resource: the same results, and -8 when
// it does not unpack (the file is then left empty).
int ReleasePackedResourceToFile(HMODULE module, int id, const wchar_t* type,
                                const std::wstring& path);

// The unpacked bytes of a packed resource; false when it is missing or does not unpack.
bool LoadPackedResource(HMODULE module, int id, const wchar_t* type, std::string* out);
