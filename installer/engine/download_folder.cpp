#include "installer/engine/download_folder.h"

#include <windows.h>

#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/system/system_checks.h"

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
  const std::wstring temp = Utils::GetTempDirPath(L"");
  CInUseFolder::RemoveLeftovers(product_name + L"-", L"download dir");
  if (!held_.Create(temp, product_name + L"-", true)) return false;
  path_ = Utils::EnsureTrailingBackslash(held_.path());
  return true;
}
