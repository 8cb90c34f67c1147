#pragma once

#include <string>
#include <vector>

namespace Utils {

inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Appends '\' unless the path ends in '\' or '/'; an empty path stays empty.
std::wstring EnsureTrailingBackslash(const std::wstring& path);
// base + '\' + name with nothing else changed; an empty base gives name alone.
std::wstring JoinPath(const std::wstring& base, const std::wstring& name);
std::wstring JoinPath3(const std::wstring& a, const std::wstring& b, const std::wstring& c);
std::wstring JoinPath4(const std::wstring& a, const std::wstring& b, const std::wstring& c,
                       const std::wstring& d);
// base\sub, or base\ when sub is empty.
std::wstring MakePath(const std::wstring& base, const std::wstring& sub);
// base\sub\ (always a trailing backslash); with create the directory is made when
// missing, and an empty result means it could not be.
std::wstring MakePathEx(const std::wstring& base, const std::wstring& sub, bool create);
// C:\a\b.exe and C:\a\b\ both give C:\a\; empty when there is no directory part.
std::wstring GetDirectoryPart(const std::wstring& path);
// C:\a\b.exe gives b.exe (or b), C:\a\b\ gives b.
std::wstring GetFileNamePart(const std::wstring& path, bool with_extension);
// "\\?\C:\a" gives C:\a, "\\?\UNC\server\share" gives \\server\share; others unchanged.
std::wstring StripLongPathPrefix(const std::wstring& path);
// The path as CreateFileW will see it: made absolute, "." and ".." folded, '/' turned
// into '\', trailing dots and spaces of names dropped; empty when it cannot be formed.
std::wstring GetFullPath(const std::wstring& path);
// A path on a drive (C:\...) already in the form above: not relative or drive-relative,
// not UNC or a device path (\\?\, \\.\), no stream colon, nothing the full form changes.
// No name in it ends in a dot or a blank either: the full form keeps such a blank in a
// folder's name above the last, which what is made or opened there may not.
bool IsNormalLocalPath(const std::wstring& path);
// The path with the long names of the folders it names that exist (an 8.3 name such as
// PROGRA~1 read as the folder's own name), the levels below them as given, the trailing
// separators kept; the path itself when not even its first level can be read.
std::wstring GetLongPath(const std::wstring& path);
// The names of a relative path ("a\\b/c" gives a, b, c), empty ones dropped.
std::vector<std::wstring> SplitPathNames(const std::wstring& path);
std::wstring GetModulePath();
// GetModulePath under its second name.
std::wstring GetExecutablePath();
std::wstring GetModuleDirectory();
std::wstring GetModuleName(bool with_extension);

}  // namespace Utils
