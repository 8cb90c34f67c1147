#pragma once

#include <string>

// Ends every process, other than this one, that runs from the install directory or from
// the product's data directory (data_dir, "<local app data>\<data_dir_name>"), so that
// their files can be replaced. Runs on a thread of its own that owns both paths and
// reads nothing of the application object. Returns 0.
int KillInstallDirProcesses(std::wstring install_dir, std::wstring data_dir);
