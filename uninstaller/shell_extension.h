#pragma once

#include <string>

namespace UninstallUtils {

// Removes the Explorer context-menu extension that the application registers, unless
// its registration names another install directory. True when both of its keys are
// gone (or were never there); false for a product without an extension.
bool RemoveShellExtension(const std::wstring& install_dir);

}  // namespace UninstallUtils
