#pragma once

#include <string>

// Ends every process, other than this one, that runs from the install directory or from
// the product's data directory, so that their files can be replaced. Runs on a thread of
// its own that owns install_dir. Returns 0.
int KillInstallDirProcesses(std::wstring install_dir);
