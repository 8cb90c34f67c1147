/*
 * Reads the folder name from the marker and deletes that folder under the roaming application-data
 * folder, but only after the name passes the path checks.
 */
#include "launcher/old_data_dir.h"

#include "framework/files/data_dir_files.h"
#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"

namespace LauncherUpkeep {

void DeleteOldDataDir(const std::wstring& data_dir) {
  // The marker is gone once this returns; the tests find it removed even for names rejected below.
  const std::wstring name = ProjUtils::FindDeleteElectronDataTask(data_dir, true);
  if (name.empty()) return;
  const std::wstring roaming = Utils::GetAppDataPath(L"");
  const std::wstring path = Utils::JoinPath(roaming, name);
  // An empty roaming path would make the joined path relative, so it is refused, along with names
  // of more than one part and anything that resolves outside, such as "..".
  if (roaming.empty() || !Utils::IsSinglePathComponent(name) ||
      !Utils::IsStrictlyInside(path, roaming)) {
    LogError(L"Old data dir '%s' is not a folder of the application data, not deleted", name.c_str());
    return;
  }
  LogInfo(L"Delete old data dir %s", path.c_str());
  Utils::DeleteDirectory(path, false);
}

}  // namespace LauncherUpkeep
