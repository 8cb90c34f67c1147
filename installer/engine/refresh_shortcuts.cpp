#include "installer/engine/refresh_shortcuts.h"

#include <windows.h>
#include <shlwapi.h>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_finders.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/shell/start_menu_folder.h"
#include "framework/system/com_initializer.h"
#include "framework/text/string_utils.h"

namespace {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies the package's icon unless the same one is there; true when a different icon
// was replaced, so that the shell's caches must forget it.
bool RefreshIcon(const InstallPaths& paths) {
  const std::wstring source = Utils::JoinPath(paths.appDir, L"icon.ico");
  const bool existed = Exists(paths.iconPath);
  if (existed && Utils::GetFileMd5(paths.iconPath) == Utils::GetFileMd5(source)) return false;
  if (!CopyFileW(source.c_str(), paths.iconPath.c_str(), FALSE)) {
    LogError(L"copy failed, '%s' -> '%s', error=%d", source.c_str(), paths.iconPath.c_str(),
             static_cast<int>(GetLastError()));
  }
  return existed;
}

// The recorded name may be another program's ("Notepad" written into the per-user
// record): a shortcut of that name is the product's only when the suite gives its
// shortcuts that name or when it starts the product's launcher.
bool IsProductsShortcut(const std::wstring& link, const InstallPaths& paths) {
  const std::wstring file = Utils::GetFileNamePart(link, true);
  for (const std::wstring& own : ProjUtils::GetOwnStartMenuShortcutNames()) {
    if (_wcsicmp(file.c_str(), own.c_str()) == 0) return true;
  }
  CComInitializer com;
  CShortcutInfo shortcut;
  shortcut.shortcut_path = link;
  return Utils::ReadShortcut(shortcut, &shortcut) &&
         _wcsicmp(shortcut.target_path.c_str(), paths.launcherPath.c_str()) == 0;
}

// Deletes the shortcut when it is there and the product's; true when it went.
bool DeleteOldShortcut(const std::wstring& link, int mode, const InstallPaths& paths) {
  if (!Exists(link)) return false;
  if (!IsProductsShortcut(link, paths)) {
    LogWarn(L"InstallUtils::Install, old shortcut '%s' is not the product's, kept", link.c_str());
    return false;
  }
  return Utils::DeleteFileInFolder(link, ProjUtils::GetShortcutFolderWriter(mode));
}

struct OldShortcuts {
  bool start_menu_link = false;
  bool start_menu_dir = false;
};

OldShortcuts DeleteOldShortcuts(int mode, const InstallPaths& paths) {
  OldShortcuts old;
  const ProductInfo& info = COrvelApp::Instance()->GetProductInfo();
  const std::wstring name =
      Utils::GetRegistryString(mode == 2 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                               ProjUtils::GetProductRegKeyPath(info.product_key), L"LocaleName", L"");
  if (name.empty()) return old;
  // The recorded name becomes part of paths that are deleted; the per-user record is the
  // user's to write, and "..", "." or "..\..\Documents" would name folders far above.
  if (!Utils::IsSinglePathComponent(name)) {
    LogError(L"InstallUtils::Install, old name '%s' is not a file name, skip", name.c_str());
    return old;
  }
  if (DeleteOldShortcut(ProjUtils::GetDesktopShortcutPath(name, mode), mode, paths)) {
    LogInfo(L"InstallUtils::Install, delete old Desktop %s", name.c_str());
  }
  if (DeleteOldShortcut(ProjUtils::GetStartMenuShortcutPath(name, mode), mode, paths)) {
    LogInfo(L"InstallUtils::Install, delete old StartMenu %s", name.c_str());
    old.start_menu_link = true;
  }
  // The recorded name may be any folder of the start menu ("StartUp", another program's):
  // only the product's own shortcuts go, and the folder only when that empties it. Only a
  // folder that held them brings the product's folder back.
  if (ProjUtils::RemoveStartMenuFolder(ProjUtils::GetStartMenuDirPath(name, mode),
                                    ProjUtils::GetShortcutFolderWriter(mode))) {
    LogInfo(L"InstallUtils::Install, delete old StartMenu dir %s", name.c_str());
    old.start_menu_dir = true;
  }
  return old;
}

void CreateStartMenuDir(const std::wstring& name, int mode, const InstallPaths& paths,
                        const wchar_t* app_id) {
  const std::wstring dir = ProjUtils::GetStartMenuDirPath(name, mode);
  LogInfo(L"InstallUtils::Install create start menu dir %s", dir.c_str());
  if (!Utils::EnsureDirectory(dir, true)) {
    LogWarn(L"RefreshShortcuts warn, create start menu dir '%s' failed, error=%d", dir.c_str(),
            static_cast<int>(GetLastError()));
  }
  const std::wstring app_link = Utils::JoinPath(dir, name + L".lnk");
  if (!Utils::CreateShortcut(paths.launcherPath, L"", app_link, paths.iconPath.c_str(), app_id)) {
    LogWarn(L"RefreshShortcuts warn, create start menu agent lnk '%s' failed, error=%d",
            app_link.c_str(), static_cast<int>(GetLastError()));
  }
  const std::wstring uninstall_name = Utils::FormatString(
      COrvelApp::Instance()->GetText("Orvel_Installer_UninstallTitle").c_str(), name.c_str());
  const std::wstring uninstall_link = Utils::JoinPath(dir, uninstall_name + L".lnk");
  if (!Utils::CreateShortcut(paths.launcherPath, L"--command=run_uninstall", uninstall_link,
                             paths.uninstallerPath.c_str(), nullptr)) {
    LogWarn(L"RefreshShortcuts warn, create start menu uninst icon '%s' failed, error=%d",
            uninstall_link.c_str(), static_cast<int>(GetLastError()));
  }
}

}  // namespace

int RefreshShortcuts(const InstallOptions& options, const InstallPaths& paths) {
  const COrvelApp* app = COrvelApp::Instance();
  const int mode = app->GetInstallMode();
  const std::wstring name = app->GetProductName();
  const std::wstring app_id = L"com.electron." + app->GetProductInfo().product_key;

  const bool icon_replaced = RefreshIcon(paths);
  const OldShortcuts old = DeleteOldShortcuts(mode, paths);

  if (options.createDesktopLink) {
    const std::wstring desktop = ProjUtils::GetDesktopShortcutPath(name, mode);
    LogInfo(L"InstallUtils::Install create desktop icon %s", desktop.c_str());
    if (!Utils::CreateShortcut(paths.launcherPath, L"", desktop, paths.iconPath.c_str(),
                               app_id.c_str())) {
      LogError(L"RefreshShortcuts failed, create desktop icon '%s'  failed, error=%d",
               desktop.c_str(), static_cast<int>(GetLastError()));
      return -1;
    }
  }

  if (options.createStartMenuFolder || old.start_menu_dir) {
    CreateStartMenuDir(name, mode, paths, app_id.c_str());
  } else if (options.createStartMenuLink || old.start_menu_link) {
    const std::wstring link = ProjUtils::GetStartMenuShortcutPath(name, mode);
    LogInfo(L"InstallUtils::Install create start menu %s", link.c_str());
    if (!Utils::CreateShortcut(paths.launcherPath, L"", link, paths.iconPath.c_str(),
                               app_id.c_str())) {
      LogWarn(L"RefreshShortcuts warn, create start menu '%s' failed, error=%d", link.c_str(),
              static_cast<int>(GetLastError()));
    }
  }

  if (icon_replaced) Utils::RefreshIconCache();
  return 0;
}
