#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace Utils {

// Skips a leading UTF-8 byte-order mark (EF BB BF) when the data is longer than two bytes.
const char* SkipUtf8Bom(const char* data, size_t* length);

// Copies an embedded resource into out. Returns the number of bytes copied, 0 when the
// resource is missing or empty, -3 when it cannot be locked.
int LoadResourceData(HMODULE module, int id, const wchar_t* type, std::string* out, bool skip_bom);

}  // namespace Utils
