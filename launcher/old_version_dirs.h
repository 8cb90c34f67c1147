#pragma once

#include <string>

#include "framework/app/product_info.h"

namespace LauncherUpkeep {

// "<name>.todelete-<seconds since 1970>": the name a version directory is moved to before
// it is deleted.
std::wstring MakeOldVersionDirName(const std::wstring& name);

// Deletes every version directory of install_dir but current_name, every tree set aside
// (ProjUtils::IsSetAsideDirName), then the empty sub-directories; a tree that stays is
// logged. A directory is first moved to its old-version name, so one still in use (a file
// open in it) stays whole under its own name instead of being half deleted. While an
// update is unfinished (ProjUtils::IsUpdateUnfinished) nothing is touched: its torn tree
// and its backup are the installer's.
void DeleteOldVersionDirs(const ProductInfo& info, const std::wstring& install_dir,
                          const std::wstring& current_name);

}  // namespace LauncherUpkeep
