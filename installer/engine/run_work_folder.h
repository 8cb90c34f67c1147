#pragma once

#include <string>

// Where a run of the installer writes what it loads, starts or unpacks (the 7-Zip
// library's folder, the downloaded or carried package). Without elevation, the temporary
// folder. An elevated run's TEMP is the user's to point anywhere, through links the user
// may turn between a check and a use; it works in one administrators-only folder of its
// own under the system's Temp instead, made at the first call (the folders of killed runs
// go first) and removed with everything inside by EndRunWorkDir or at the process's end.
namespace InstallUtils {

// Empty when an elevated run's folder cannot be made (a level above it is not guarded).
std::wstring RunWorkDir();
void EndRunWorkDir();

}  // namespace InstallUtils
