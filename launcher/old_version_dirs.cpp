#include "launcher/old_version_dirs.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"

namespace LauncherUpkeep {

std::wstring MakeOldVersionDirName(const std::wstring& name) {
  return Utils::FormatString(L"%s%s-%d", name.c_str(), L".todelete", static_cast<int>(time(nullptr)));
}

void DeleteOldVersionDirs(const ProductInfo& info, const std::wstring& install_dir,
                          const std::wstring& current_name) {
  if (current_name.empty()) return;
  LogInfo(L"Delete electron directory except %s", current_name.c_str());
  std::vector<std::wstring> dirs;
  ProjUtils::ListVersionDirs(info, install_dir, &dirs);
  for (std::wstring dir : dirs) {
    const std::wstring name = Utils::GetFileNamePart(dir, true);
    if (_wcsicmp(name.c_str(), current_name.c_str()) == 0) continue;
    if (Utils::IsReparsePoint(dir)) {
      // Not made by the installer and may lead anywhere: only the link goes, in place
      // (Wine would move what it leads to instead).
      LogInfo(L"Delete link %s", dir.c_str());
      Utils::DeleteDirectory(dir, false);
      continue;
    }
    if (Utils::ToLower(name).find(L".todelete") == std::wstring::npos) {
      const std::wstring aside = Utils::JoinPath(install_dir, MakeOldVersionDirName(name));
      LogInfo(L"Rename %s to %s", dir.c_str(), aside.c_str());
      if (!MoveFileW(dir.c_str(), aside.c_str())) {
        LogError(L"Rename %s to %s failed, error=%d", dir.c_str(), aside.c_str(), GetLastError());
        continue;
      }
      dir = aside;
    }
    LogInfo(L"Delete directory %s", dir.c_str());
    Utils::DeleteDirectory(dir, false);
  }
  std::vector<std::wstring> empty_dirs;
  ProjUtils::ListEmptySubdirs(install_dir, &empty_dirs);
  for (const std::wstring& dir : empty_dirs) {
    LogInfo(L"Delete empty directory %s", dir.c_str());
    Utils::DeleteDirectory(dir, false);
  }
}

}  // namespace LauncherUpkeep
