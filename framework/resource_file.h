#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// Writes an embedded resource to path, replacing any file there. 0 on success; -1 the
// file cannot be created; -4 the resource is missing or empty (the empty file stays);
// -5 it cannot be locked; -6 the write failed; -7 the write was short.
int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path);

// The same for a resource stored as one zlib stream (the programs and the library an
// installer carries, which would otherwise be most of its size): writes the inflated
// bytes. The same results, and -8 when the stream is corrupt or cut short (what was
// inflated stays).
int ReleaseDeflatedResourceToFile(HMODULE module, int id, const wchar_t* type,
                                  const std::wstring& path);

}  // namespace Utils
