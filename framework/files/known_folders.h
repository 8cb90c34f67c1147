#pragma once

#include <string>

namespace Utils {

// Value of an environment variable; empty when unset.
std::wstring GetEnvVar(const std::wstring& name);

// Folders joined with sub by MakePath. The Ex forms end in a backslash and, with create,
// make the directory; they are empty when it cannot be made.
std::wstring GetAppDataPath(const std::wstring& sub);
std::wstring GetAppDataPathEx(const std::wstring& sub, bool create);
std::wstring GetLocalAppDataPath(const std::wstring& sub);
std::wstring GetLocalAppDataPathEx(const std::wstring& sub, bool create);
// TEMP when it names an existing directory, else TMP.
std::wstring GetTempDirPath(const std::wstring& sub);
std::wstring GetTempDirPathEx(const std::wstring& sub, bool create);

// A failed shell lookup is not noticed: the result is then sub alone.
std::wstring GetDesktopPath(const std::wstring& sub);
std::wstring GetCommonDesktopPath(const std::wstring& sub);
std::wstring GetProgramsPath(const std::wstring& sub);
std::wstring GetCommonProgramsPath(const std::wstring& sub);

// Empty when the lookup fails.
std::wstring GetProgramFilesPath(const std::wstring& sub);
std::wstring GetProgramFilesPathEx(const std::wstring& sub, bool create);
std::wstring GetSystem32Path(const std::wstring& sub);
// A shell folder by its CSIDL; empty when the lookup fails.
std::wstring GetShellFolderPath(int csidl);

std::wstring GetCurrentDir(const std::wstring& sub);

}  // namespace Utils
