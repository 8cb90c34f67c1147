#include "launcher/old_version_dirs.h"

#include <windows.h>

#include <ctime>
#include <set>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"

namespace LauncherUpkeep {

namespace {

// An installer may have begun since the last look: what it works on is then its own.
bool UpdateBegun(const ProductInfo& info, const std::wstring& install_dir) {
  if (!ProjUtils::IsUpdateUnfinished(info, install_dir)) return false;
  LogInfo(L"Update of %s unfinished, keep version directories", install_dir.c_str());
  return true;
}

bool DeleteTree(const Utils::CWalkedFolder& folder, const std::wstring& name) {
  LogInfo(L"Delete directory %s", folder.Join(name).c_str());
  if (folder.DeleteChildTree(name)) return true;
  LogError(L"Delete directory %s failed, error=%d", folder.Join(name).c_str(), static_cast<int>(GetLastError()));
  return false;
}

}  // namespace

std::wstring MakeOldVersionDirName(const std::wstring& name) {
  return Utils::FormatString(L"%s%s-%d", name.c_str(), L".todelete", static_cast<int>(time(nullptr)));
}

void DeleteOldVersionDirs(const ProductInfo& info, const std::wstring& install_dir,
                          const std::wstring& current_name) {
  if (current_name.empty()) return;
  if (UpdateBegun(info, install_dir)) return;
  LogInfo(L"Delete electron directory except %s", current_name.c_str());
  // Moves and deletes go relative to the held folder: a folder of it renamed and replaced
  // by a link sends nothing elsewhere.
  Utils::CWalkedFolder folder;
  const Utils::WalkResult opened = Utils::CWalkedFolder::Open(install_dir, L"", false, &folder);
  if (opened != Utils::WalkResult::kOpened) {
    LogError(L"Open %s failed: %s, error=%d", install_dir.c_str(), Utils::DescribeWalkResult(opened),
             static_cast<int>(GetLastError()));
    return;
  }
  std::set<std::wstring> done;
  const auto is_done = [&done](const std::wstring& name) { return done.count(Utils::ToLower(name)) != 0; };
  done.insert(Utils::ToLower(current_name));
  std::vector<std::wstring> dirs;
  ProjUtils::ListVersionDirs(info, install_dir, &dirs);
  for (const std::wstring& dir : dirs) {
    std::wstring name = Utils::GetFileNamePart(dir, true);
    if (is_done(name)) continue;
    if (UpdateBegun(info, install_dir)) return;
    done.insert(Utils::ToLower(name));
    if (Utils::IsReparsePoint(dir)) {
      // Not made by the installer and may lead anywhere: only the link goes.
      LogInfo(L"Delete link %s", dir.c_str());
      folder.DeleteChildTree(name);
      continue;
    }
    if (Utils::ToLower(name).find(L".todelete") == std::wstring::npos) {
      const std::wstring aside = MakeOldVersionDirName(name);
      LogInfo(L"Rename %s to %s", dir.c_str(), folder.Join(aside).c_str());
      if (!folder.RenameChild(name, aside)) {
        LogError(L"Rename %s to %s failed, error=%d", dir.c_str(), folder.Join(aside).c_str(), GetLastError());
        continue;
      }
      name = aside;
      done.insert(Utils::ToLower(name));
    }
    DeleteTree(folder, name);
  }
  // What was set aside before and is no version directory (any more): a torn tree, or
  // what a stopped delete left.
  std::vector<std::wstring> set_aside;
  ProjUtils::ListSetAsideDirs(info, install_dir, &set_aside);
  for (const std::wstring& name : set_aside) {
    if (is_done(name)) continue;
    if (UpdateBegun(info, install_dir)) return;
    DeleteTree(folder, name);
  }
  std::vector<std::wstring> empty_dirs;
  ProjUtils::ListEmptySubdirs(install_dir, &empty_dirs);
  for (const std::wstring& dir : empty_dirs) {
    const std::wstring name = Utils::GetFileNamePart(dir, true);
    if (is_done(name)) continue;
    if (UpdateBegun(info, install_dir)) return;
    LogInfo(L"Delete empty directory %s", dir.c_str());
    folder.DeleteChildTree(name);
  }
}

}  // namespace LauncherUpkeep
