#pragma once

#include <string>

// Per-user values that Windows itself keeps for the installation's executables (the
// shell's display-name cache and error reporting's helper modules), named by their
// path. Values of other programs stay.
void DeleteApplinkReg(const std::wstring& install_dir);
void DeleteWerReg(const std::wstring& install_dir);
