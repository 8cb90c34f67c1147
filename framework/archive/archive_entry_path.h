#pragma once

#include <string>

namespace Utils {

// Whether an archive entry's stored path, joined to the destination directory, names a
// place inside it. Refused: an empty path, a ".." component, a leading separator, a
// drive, any colon (an alternate data stream), and anything that Windows resolves to a
// path not below the destination. An empty destination means the current directory.
bool IsArchiveEntryInside(const std::wstring& destination, const std::wstring& entry_path);

}  // namespace Utils
