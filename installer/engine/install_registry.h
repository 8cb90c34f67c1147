#pragma once

#include "installer/engine/install_options.h"

// The registry records of a finished installation, under HKEY_LOCAL_MACHINE for a
// machine-wide one and HKEY_CURRENT_USER otherwise. Best effort: a value that cannot be
// written is logged and the next one is written all the same.

// Software\<product_info_key>: LocaleName, InstallDir, ExeFileName, Version, DataDir,
// read back by the uninstaller, the launcher and the next installation.
void AddInstallReg(const InstallPaths& paths);

// The entry through which the system's list of installed programs finds the uninstaller.
void AddUninstallReg(const InstallPaths& paths);

// Points the current user's Run value of the product at the launcher when it names a
// program inside the install directory (a main executable of an older layout); a Run
// value that is off, already right or elsewhere is left alone.
void RefreshAutoRunValue(const InstallPaths& paths);
