#include "uninstaller/shell_extension.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cwchar>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_guards.h"
#include "framework/files/user_folders.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/text/string_utils.h"

namespace UninstallUtils {

namespace {

struct ShellExtension {
  const wchar_t* product_name;
  GUID clsid;
  const wchar_t* temp_folder;
};

// The class identifiers under which the applications register their extensions.
const ShellExtension kExtensions[] = {
    {L"Mivo",
     {0x7c3b2e5a, 0x9d41, 0x4f6b, {0x8a, 0x2e, 0x3f, 0x1c, 0x5d, 0x6b, 0x7a, 0x80}},
     L"mivo_ext"},
    {L"Tamsel",
     {0x2e9a4c71, 0x5b3d, 0x4e8f, {0x9c, 0x10, 0x6a, 0x7b, 0x8d, 0x9e, 0x0f, 0x12}},
     L"tamsel_ext"},
};

const wchar_t kClasses[] = L"Software\\Classes\\";

// HKEY_CLASSES_ROOT would merge the two hives and delete the user's key where one exists,
// whichever installation is being removed.
bool DeleteClassesTree(HKEY root, const std::wstring& subkey) {
  const LSTATUS status = SHDeleteKeyW(root, subkey.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  LogError(L"UninstallUtils::RemoveShellExtension delete '%s' failed, error=%d", subkey.c_str(),
           static_cast<int>(status));
  return false;
}

}  // namespace

bool RemoveShellExtension(const std::wstring& install_dir, HKEY root) {
  const std::wstring& name = COrvelApp::Instance()->GetProductInfo().name_en;
  const ShellExtension* extension = nullptr;
  for (const ShellExtension& candidate : kExtensions) {
    if (_wcsicmp(candidate.product_name, name.c_str()) == 0) extension = &candidate;
  }
  if (!extension) return false;

  wchar_t clsid[64] = {};
  StringFromGUID2(extension->clsid, clsid, 64);
  const std::wstring class_key = Utils::FormatString(L"%sCLSID\\%s", kClasses, clsid);
  const std::wstring app_path = Utils::GetRegistryString(root, class_key, L"app_path", L"");
  if (!app_path.empty() &&
      !Utils::StartsWith(Utils::ToLower(app_path), Utils::ToLower(install_dir))) {
    LogInfo(L"UninstallUtils::RemoveShellExtension registered by another installation '%s'",
            app_path.c_str());
    return false;
  }
  const bool class_removed = DeleteClassesTree(root, class_key);
  const bool handler_removed = DeleteClassesTree(
      root, Utils::FormatString(L"%s*\\shellex\\ContextMenuHandlers\\%s", kClasses, clsid));
  const std::wstring temp_folder = Utils::GetTempDirPath(extension->temp_folder);
  if (PathIsDirectoryW(temp_folder.c_str())) {
    // Anyone can put a link of that name into the temporary folder, and swap it in while
    // the delete runs: the delete checks again on the handles it works through. What is in
    // use stays; nothing is left for the restart, when the path may lead anywhere.
    const std::wstring temp = Utils::GetTempDirPath(L"");
    Utils::CWalkedFolder held_temp;
    if (!Utils::IsRealPathStrictlyInside(temp_folder, temp)) {
      LogError(L"UninstallUtils::RemoveShellExtension '%s' leads out of the temporary folder, won't delete",
               temp_folder.c_str());
    } else if (Utils::OpenUserFolder(Utils::UserFolder::kTemp, L"", false, &held_temp) ==
               Utils::WalkResult::kOpened) {
      held_temp.DeleteChildTree(extension->temp_folder);
    }
  }
  return class_removed && handler_removed;
}

}  // namespace UninstallUtils
