/*
 * Marks a folder this run made as in use, and at the run's end takes the mark away again. MarkMade
 * opens the mark in the folder made just made and keeps its handle in mark_. Finish must come
 * last: it deletes that mark through the handle, then deletes any mark left by a killed run, and
 * only after a failure removes the empty levels made and that run's folder.
 */
#include "installer/engine/install_dir_mark.h"

#include <windows.h>

#include "framework/files/directory_utils.h"
#include "framework/files/in_use_mark.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"

void CInstallDirMark::MarkMade(const Utils::CMadeFolders& made) {
  if (!made.folder() || !made.folder_made()) return;
  if (!Utils::CreateInUseMark(made.folder(), &mark_)) {
    LogWarn(L"InstallUtils::Install mark the install dir in use failed, error=%d", static_cast<int>(GetLastError()));
  }
}

void CInstallDirMark::Finish(const std::wstring& install_dir, Utils::CMadeFolders* made, bool failed) {
  // Our own mark goes first, so a mark still found below can only be another run's.
  if (mark_.valid()) Utils::DeleteThroughHandle(mark_.get());
  mark_.reset();
  // A mark nobody holds any more is a killed run's; a live run's cannot be deleted.
  Utils::CWalkedFolder folder;
  bool killed_runs = false;
  if (!install_dir.empty() && !Utils::IsReparsePoint(install_dir) &&
      GetFileAttributesW(Utils::JoinPath(install_dir, Utils::kInUseMarkName).c_str()) != INVALID_FILE_ATTRIBUTES &&
      Utils::CWalkedFolder::Open(install_dir, L"", false, &folder) == Utils::WalkResult::kOpened) {
    // The delete succeeds only while no live run holds the mark, so true means a killed run made
    // this folder.
    killed_runs = folder.DeleteChildFile(Utils::kInUseMarkName);
  }
  if (!failed) return;
  made->RemoveEmpty();
  // Needs both a killed run's mark and an empty folder; a folder no run marked stays, even empty.
  if (killed_runs && folder.DeleteSelfIfEmpty()) {
    LogInfo(L"InstallUtils::Install remove empty install dir '%s'", install_dir.c_str());
  }
}
