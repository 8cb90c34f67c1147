#pragma once

#include <string>
#include <vector>

// The maker's two publisher names, as they stand in its code-signing certificates; a
// program they signed may be run by the elevated runner whoever signed the launcher.
// Deployment values, compiled in from the build's cache variables.
std::vector<std::wstring> GetTrustedPublishers();
