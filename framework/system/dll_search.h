#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// Restricts the default DLL search to System32 on Windows 8 and later, so that no DLL
// planted beside the program (a download folder) is loaded in its place.
void SetDefaultDllDirectoriesSystem32();

// Loads <System32>\name, its own imports from System32 too; null when it cannot. The one
// loader of system DLLs: the delay-loaded imports of the programs come through it, and so
// does Utils::LoadMicrosoftSystem32Dll once the file's signature is checked. Never logs:
// logging may itself need a delay-loaded DLL.
HMODULE LoadSystem32Dll(const std::wstring& name);

}  // namespace Utils
