#pragma once

#include "installer/engine/install_options.h"

// Puts the package's icon into the install directory, removes the shortcuts of the
// previous installation (named in the language it recorded) and creates the desktop
// shortcut and either a start-menu shortcut or a start-menu folder, all starting the
// launcher. 0, or -1 when the desktop shortcut could not be created; everything else
// is best effort.
int RefreshShortcuts(const InstallOptions& options, const InstallPaths& paths);
