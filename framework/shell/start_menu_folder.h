#pragma once

#include <string>
#include <vector>

#include "framework/files/user_folders.h"

namespace ProjUtils {

// The file names of the shortcuts the suite writes into the product's start-menu folder,
// in every UI language: the product's name and the uninstall title, each + ".lnk".
std::vector<std::wstring> GetOwnStartMenuShortcutNames();

// Removes the product's own shortcuts from a start-menu folder, then the folder only when
// nothing else is left in it. A folder of the shell's own (StartUp, Programs, ...) is not
// touched at all. The folder is held as Utils::OpenFolderAt holds it for writer, and
// nothing is deleted through a link. True when one of the product's shortcuts was there.
bool RemoveStartMenuFolder(const std::wstring& dir, Utils::FolderWriter writer);

}  // namespace ProjUtils
