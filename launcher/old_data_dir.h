#pragma once

#include <string>

namespace LauncherUpkeep {

// Deletes the old data directory that the marker in the data directory (data_dir, the
// configuration's relative value) names, and removes the marker. The name comes from a
// file the user can write, so it is taken only when it is one folder name strictly below
// the roaming application-data folder; a link there is removed as a link, never entered.
void DeleteOldDataDir(const std::wstring& data_dir);

}  // namespace LauncherUpkeep
