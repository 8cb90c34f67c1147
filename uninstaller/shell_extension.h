#pragma once

#include <windows.h>

#include <string>

namespace UninstallUtils {

// Removes the Explorer context-menu extension that the application registers, unless
// its registration names another install directory. root is the hive of the installation
// (HKEY_LOCAL_MACHINE for a machine-wide one, else HKEY_CURRENT_USER): its
// Software\Classes keys go, never those of the other hive, which belong to another
// installation of the product. True when both of its keys are gone (or were never
// there); false for a product without an extension.
bool RemoveShellExtension(const std::wstring& install_dir, HKEY root);

}  // namespace UninstallUtils
