#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Utils {

// Writes an embedded resource to path, replacing any file there. 0 on success; -1 the
// file cannot be created; -4 the resource is missing or empty (the empty file stays);
// -5 it cannot be locked; -6 the write failed; -7 the write was short.
int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path);

// The same for a resource stored encoded: decode turns its bytes into the file's bytes
// and returns false when they are corrupt (then -8, and the file stays empty).
using ResourceDecoder = std::function<bool(const void* data, size_t size, std::string* out)>;
int ReleaseDecodedResourceToFile(HMODULE module, int id, const wchar_t* type,
                                 const std::wstring& path, const ResourceDecoder& decode);

}  // namespace Utils
