/*
 * Gives each installer run a work folder: the temporary folder when not elevated, otherwise one
 * folder of the run's own, kept in a function-local static and made on the first call.
 */
#include "installer/engine/run_work_folder.h"

#include "framework/files/elevated_work_folder.h"
#include "framework/files/known_folders.h"
#include "framework/system/system_checks.h"

namespace InstallUtils {

namespace {

constexpr wchar_t kPrefix[] = L"orvel-run-";

Utils::CElevatedWorkFolder& Folder() {
  static Utils::CElevatedWorkFolder folder;
  return folder;
}

}  // namespace

std::wstring RunWorkDir() {
  if (!Utils::IsRunningAsAdmin()) return Utils::GetTempDirPath(L"");
  Utils::CElevatedWorkFolder& folder = Folder();
  if (folder.path().empty()) {
    // Folders with this prefix left by earlier runs are cleared before this run's folder is made.
    Utils::CElevatedWorkFolder::RemoveLeftovers(kPrefix);
    folder.Create(kPrefix);
  }
  return folder.path();
}

void EndRunWorkDir() { Folder().Remove(); }

}  // namespace InstallUtils
