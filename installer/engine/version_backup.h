#pragma once

#include <string>

#include "installer/engine/install_options.h"

// The version directory an installation replaces is moved aside to "<appDir>.todelete"
// and kept there until the new version is unpacked whole: until then the installation
// has a version to go back to, whatever stops the run. Moves and deletes go through the
// held install directory, so that neither name is ever followed as a link.
namespace VersionBackup {

// appDir + ".todelete".
std::wstring PathOf(const InstallPaths& paths);

// A run killed between the move and the end of its unpack left the backup and no whole
// version directory: the torn tree goes and the backup takes its place again.
void RestoreLeftover(const InstallPaths& paths);

// Moves the version directory aside, deleting an older backup first. True when it was
// moved or there was no directory to move; false, with the last error kept, when it stays.
bool MoveAside(const InstallPaths& paths);

// After a failed unpack: the partial version directory goes and a whole backup comes back.
void Restore(const InstallPaths& paths);

// Once the new version is whole and the backup no longer needed.
void Delete(const InstallPaths& paths);

}  // namespace VersionBackup
