#pragma once

#include <string>

// The command line the update task's runner hands to the program it starts elevated.
// Whoever can start the task writes the run-params, so the runner reads them with the
// switch map, keeps only the switches that the suite's own requesters put there for the
// run type (the installer's elevation relaunch, the uninstaller's copy), and writes them
// again with the suite's quoting: the caller's text itself never reaches the program.

// The result of a request the runner refuses to look at.
constexpr int kRunRefused = -16;

// The machine-wide install directory itself or a path inside it, both as normal drive
// paths (no relative, UNC, device or ".." form).
bool IsInstallDirOrInside(const std::wstring& path, const std::wstring& install_dir);

// 0 with *rebuilt set when every switch of params is on run_type's list, given once, with a
// value it allows (a path switch names install_dir or lies inside it) and there is no
// positional argument; else kRunRefused and one log line that names the switch.
int RebuildRunParams(const std::wstring& run_type, const std::wstring& params,
                     const std::wstring& install_dir, std::wstring* rebuilt);
