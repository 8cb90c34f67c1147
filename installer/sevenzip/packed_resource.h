#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace Utils {
class CWalkedFolder;
}

// The programs and the library an installer carries are packed at build time
// (tools/pack-resource.py), since they would otherwise be most of its size: the LZMA
// properties (5 bytes), the unpacked size (8 bytes, little-endian), then raw LZMA of
// the bytes after 7-Zip's x86 branch filter, which lets machine code pack tighter.
// False when the data is cut short, corrupt, or followed by anything.
bool UnpackResource(const void* data, size_t size, std::string* out);

// Programs that share most of their code are packed together as one such resource; each
// program's own resource is then a slice of it: "ORVSLICE", the shared resource's id (2
// bytes), the offset and the length of its bytes in the unpacked whole (8 bytes each),
// all little-endian. False when the data is not exactly one slice.
struct PackedSlice {
  int shared_id = 0;
  unsigned long long offset = 0;
  unsigned long long length = 0;
};
bool ReadPackedSlice(const void* data, size_t size, PackedSlice* slice);

// A packed resource or a slice written as the file name in folder, replaced whole
// (Utils::ReleaseDecodedResourceToFolder: 0, or -4, -5, -8 when it does not unpack, -1;
// a file already there stays as it was unless the new one was written in full).
int ReleasePackedResourceToFolder(HMODULE module, int id, const wchar_t* type, const Utils::CWalkedFolder& folder,
                                  const std::wstring& name);

// The unpacked bytes of a packed resource or a slice; false when it is missing or does
// not unpack.
bool LoadPackedResource(HMODULE module, int id, const wchar_t* type, std::string* out);
