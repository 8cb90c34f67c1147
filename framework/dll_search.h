#pragma once

namespace Utils {

// Restricts the default DLL search to System32 on Windows 8 and later, so that no DLL
// planted beside the program (a download folder) is loaded in its place.
void SetDefaultDllDirectoriesSystem32();

}  // namespace Utils
