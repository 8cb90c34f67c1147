#pragma once

#include <string>

#include "installer/engine/install_options.h"

// The version directory an installation replaces is moved aside to "<appDir>.todelete"
// and kept there until the new version is unpacked whole: until then the installation
// has a version to go back to, whatever stops the run. A torn or partial tree is never
// deleted under the version name: it is moved off to its discarded name first, so that a
// delete stopped partway (a kill, a file held open) leaves either no version directory or
// a whole one. Moves and deletes go through the held install directory, so that no name
// is ever followed as a link.
namespace VersionBackup {

// appDir + ".todelete".
std::wstring PathOf(const InstallPaths& paths);

// A run killed between the move and the end of its unpack left the backup and no whole
// version directory (ProjUtils::IsUpdateUnfinished): the torn tree goes and the backup
// takes its place again. Every other tree set aside (ProjUtils::IsSetAsideDirName) goes
// too; one that stays is logged.
void RestoreLeftover(const InstallPaths& paths);

// Moves the version directory aside, deleting an older backup (and a discarded tree)
// first. True when it was moved or there was no directory to move; false, with the last
// error kept, when it stays.
bool MoveAside(const InstallPaths& paths);

// After a failed unpack: the partial version directory is moved off its name, a whole
// backup comes back, then the partial tree is deleted. A partial tree that cannot be moved
// off stays as it is, marked torn, and the backup with it, for the next run.
void Restore(const InstallPaths& paths);

// A torn version directory (no link) moved off its name and deleted; it stays under its
// name, as it is, when it cannot be moved.
void DiscardTorn(const InstallPaths& paths);

// Once the new version is whole and the backup no longer needed.
void Delete(const InstallPaths& paths);

}  // namespace VersionBackup
