#include "installer/engine/download_folder.h"

#include <windows.h>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/system_checks.h"
#include "installer/engine/run_work_folder.h"

CDownloadFolder::~CDownloadFolder() {
  if (fresh()) {
    held_.Remove();
  } else if (!path_.empty() && !Utils::IsReparsePoint(path_)) {
    // Fails while the package is in it, as it should.
    RemoveDirectoryW(path_.c_str());
  }
}

bool CDownloadFolder::Make(const std::wstring& product_name) {
  if (!Utils::IsRunningAsAdmin()) {
    path_ = Utils::GetTempDirPathEx(product_name, true);
    return !path_.empty();
  }
  // Earlier versions downloaded into the user's temporary folder.
  CInUseFolder::RemoveLeftovers(product_name + L"-", L"download dir");
  if (!held_.Create(InstallUtils::RunWorkDir(), product_name + L"-", true)) return false;
  path_ = Utils::EnsureTrailingBackslash(held_.path());
  return true;
}
