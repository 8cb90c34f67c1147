#include "uninstaller/uninstall_utils.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/in_use_mark.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/files/user_folders.h"
#include "framework/install/install_locations.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/shell/start_menu_folder.h"
#include "framework/shell/update_task.h"
#include "framework/system/directory_process_ender.h"
#include "framework/system/scoped_handle.h"
#include "framework/system/system_checks.h"
#include "framework/system/user_token.h"
#include "framework/text/text_conversion.h"
#include "uninstaller/log_callback.h"
#include "uninstaller/registry_traces.h"
#include "uninstaller/shell_extension.h"

namespace UninstallUtils {

namespace {

const int kKillPasses = 10;
const DWORD kKillPassPauseMs = 100;
const DWORD kUnregistrationWaitMs = 10000;
const wchar_t kOldLauncherName[] = L"Mivo.exe";
const wchar_t kUnsafeInstallDirText[] =
    L"Unsafe to delete install directory, remove registry and shortcuts only.";

bool PathExists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// Ends every process that runs from directory (and from its link target, when that is
// an installation too), in passes, until none is left or the passes are used up.
void EndProcessesIn(const wchar_t* log_format, const std::wstring& directory,
                    const std::wstring& target) {
  for (int pass = 1; pass <= kKillPasses; ++pass) {
    LogInfo(log_format, directory.c_str(), pass);
    std::vector<std::wstring> directories = {directory};
    if (!target.empty()) directories.push_back(target);
    // The pause between passes is spent waiting for the ended processes to be gone.
    const std::vector<CFoundProcess> processes =
        Utils::EndProcessesInDirectories(directories, kKillPassPauseMs);
    if (processes.empty()) {
      LogInfo(L"UninstallUtils::Uninstall all process killed");
      return;
    }
    for (const CFoundProcess& process : processes) {
      LogInfo(L"UninstallUtils::Uninstall kill process pid=%d, %s'", static_cast<int>(process.pid),
              process.image_path.c_str());
    }
  }
}

// The roaming user data directory of the configuration, or empty when the configured
// name is empty or leads out of the roaming application-data folder.
std::wstring UserDataDirectory(const std::wstring& data_dir_name) {
  if (data_dir_name.empty()) return std::wstring();
  const std::wstring roaming = Utils::GetAppDataPath(L"");
  const std::wstring directory = Utils::GetAppDataPath(data_dir_name);
  if (!Utils::IsStrictlyInside(directory, roaming)) {
    LogError(L"UninstallUtils::Uninstall data directory '%s' is outside '%s', won't delete",
             directory.c_str(), roaming.c_str());
    return std::wstring();
  }
  return directory;
}

UserRightsStart g_user_rights_start = &Utils::StartWithUserRights;

// The application undoes its own system registrations; the returned process is waited
// for before the installation's processes are ended. An elevated run over the user's
// folder starts nothing from there with its own rights: the program starts with the
// user's, or not at all.
CScopedKernelHandle StartMainExeUnregistration(const ProductInfo& info,
                                               const std::wstring& install_dir,
                                               bool with_user_rights) {
  LogInfo(L"UninstallUtils::Uninstall unregistry-web-browser start.");
  std::wstring version_dir;
  std::wstring main_exe;
  bool from_manifest = false;
  if (!ProjUtils::FindMainExe(info, install_dir, &version_dir, &main_exe, &from_manifest)) {
    LogError(L"can't found main exe");
  }
  if (main_exe.empty() || !PathExists(main_exe)) {
    LogError(L"Not found main exe '%s'", main_exe.c_str());
    return CScopedKernelHandle();
  }
  const wchar_t kArguments[] = L"--type=unregistry-web-browser";
  CScopedKernelHandle process;
  if (with_user_rights) {
    if (g_user_rights_start(main_exe, kArguments, true, &process)) {
      LogInfo(L"UninstallUtils::Uninstall unregistry-web-browser done.");
    } else {
      LogWarn(L"UninstallUtils::Uninstall unregistry-web-browser skipped, '%s' cannot start with "
              L"the user's rights, error=%d",
              main_exe.c_str(), GetLastError());
    }
    return process;
  }
  SHELLEXECUTEINFOW execute = {};
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = main_exe.c_str();
  execute.lpParameters = kArguments;
  execute.nShow = SW_HIDE;
  const BOOL started = ShellExecuteExW(&execute);
  const DWORD error = started ? 0 : GetLastError();
  const INT_PTR result = reinterpret_cast<INT_PTR>(execute.hInstApp);
  process.reset(execute.hProcess);
  if (started && result > 32) {
    LogInfo(L"UninstallUtils::Uninstall unregistry-web-browser done.");
  } else {
    LogError(L"Run main exe failed, return=%d, error=%d, path='%s'", static_cast<int>(result),
             static_cast<int>(error), main_exe.c_str());
  }
  return process;
}

// Ending the application before it has undone its registrations would leave them behind.
void WaitForUnregistration(const CScopedKernelHandle& process) {
  if (!process.valid()) return;
  const DWORD result = WaitForSingleObject(process.get(), kUnregistrationWaitMs);
  LogInfo(L"UninstallUtils::Uninstall wait unregistry-web-browser, result=%d",
          static_cast<int>(result));
}

void RemoveRegistryEntries(const ProductInfo& info, HKEY root) {
  if (!info.autolaunch_key.empty()) {
    LogInfo(L"UninstallUtils::Uninstall remove registry autorun '%s'", info.autolaunch_key.c_str());
    Utils::DeleteRunValue(info.autolaunch_key);
  }
  if (!info.product_key.empty()) {
    const std::wstring key = ProjUtils::GetProductRegKeyPath(info.product_key);
    LogInfo(L"UninstallUtils::Uninstall remove registry info '%s'", key.c_str());
    Utils::DeleteRegistryKey(root, key);
  }
  if (!info.uninstall_key.empty()) {
    const std::wstring key = ProjUtils::GetUninstallRegKeyPath(info.uninstall_key);
    LogInfo(L"UninstallUtils::Uninstall remove registry uninstaller '%s'", key.c_str());
    Utils::DeleteRegistryKey(root, key);
  }
}

void RemoveShortcuts(int install_mode) {
  const std::wstring name = COrvelApp::Instance()->GetProductName();
  const std::wstring desktop = ProjUtils::GetDesktopShortcutPath(name, install_mode);
  // The user's own folders come from the user's settings: held from the profile when
  // elevated, and never deleted through a link.
  const Utils::FolderWriter writer = ProjUtils::GetShortcutFolderWriter(install_mode);
  LogInfo(L"UninstallUtils::Uninstall remove desktop icon '%s'", desktop.c_str());
  Utils::DeleteFileInFolder(desktop, writer);
  const std::wstring start_menu = ProjUtils::GetStartMenuShortcutPath(name, install_mode);
  LogInfo(L"UninstallUtils::Uninstall remove start menu icon '%s'", start_menu.c_str());
  Utils::DeleteFileInFolder(start_menu, writer);
  const std::wstring start_menu_dir = ProjUtils::GetStartMenuDirPath(name, install_mode);
  LogInfo(L"UninstallUtils::Uninstall remove start menu dir '%s'", start_menu_dir.c_str());
  ProjUtils::RemoveStartMenuFolder(start_menu_dir, writer);
}

// The folder at path, walked one level at a time from the held folder whose path is
// folder_path; false when path is not below it or a level does not open.
bool OpenBelow(const Utils::CWalkedFolder& folder, const std::wstring& folder_path, const std::wstring& path,
               Utils::CWalkedFolder* out) {
  if (!Utils::IsStrictlyInside(path, folder_path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::wstring below = path.substr(Utils::EnsureTrailingBackslash(folder_path).size());
  const Utils::CWalkedFolder* parent = &folder;
  Utils::CWalkedFolder level;
  for (size_t start = 0; start < below.size();) {
    size_t end = below.find(L'\\', start);
    if (end == std::wstring::npos) end = below.size();
    if (end > start) {
      Utils::CWalkedFolder child;
      if (parent->OpenChild(below.substr(start, end - start), false, &child) != Utils::WalkResult::kOpened)
        return false;
      level = std::move(child);
      parent = &level;
    }
    start = end + 1;
  }
  if (parent == &folder) return false;
  *out = std::move(level);
  return true;
}

void RemoveUserData(const std::wstring& data_dir, const std::wstring& data_target,
                    bool registered) {
  // The roaming folder comes from the environment, which the user sets: held from the
  // profile the system records (when elevated), or nothing is ended or deleted there.
  Utils::CWalkedFolder roaming;
  const Utils::WalkResult opened = Utils::OpenUserFolder(Utils::UserFolder::kRoaming, L"", false, &roaming);
  const std::wstring roaming_path = Utils::GetAppDataPath(L"");
  if (opened != Utils::WalkResult::kOpened || data_dir.size() <= roaming_path.size()) {
    LogError(L"UninstallUtils::Uninstall data directory '%s' not removed, roaming folder %s", data_dir.c_str(),
             Utils::DescribeWalkResult(opened));
    return;
  }
  const bool target_is_data = !data_target.empty() &&
                              PathExists(Utils::JoinPath(data_target, L"sdk_storage"));
  EndProcessesIn(L"UninstallUtils::Uninstall kill process in data directory %s, %dth times",
                 data_dir, target_is_data ? data_target : std::wstring());
  if (!registered) return;
  LogInfo(L"UninstallUtils::Uninstall remove data directory '%s'", data_dir.c_str());
  // Checked again now, on the handles the delete works through: the check at the start is
  // long past (the unregistration wait, the kill passes), and a folder of the path may
  // have become a link since.
  roaming.DeleteChildTree(data_dir.substr(roaming_path.size()));
  if (!data_target.empty()) {
    // Reached again from the held roaming folder: its path may lead elsewhere by now.
    Utils::CWalkedFolder target;
    const BOOL removed = OpenBelow(roaming, roaming_path, data_target, &target) && target.DeleteSelfIfEmpty();
    const DWORD error = removed ? 0 : GetLastError();
    LogInfo(L"UninstallUtils::Uninstall remove data directory symlink target '%s', succ=%d, error=%d ",
            data_target.c_str(), removed, static_cast<int>(error));
  }
}

// A tree of the installation that stays is named, and makes the removal's result a failure.
bool TreeGone(bool deleted, const std::wstring& path) {
  if (!deleted) {
    LogError(L"UninstallUtils::Uninstall '%s' not removed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
  }
  return deleted;
}

// Moving the version directory aside first tells whether anything in it is still in use.
// False when it was moved and then not deleted whole.
bool RemoveVersionDirectory(const ProductInfo& info, const Utils::CWalkedFolder& folder,
                            const std::wstring& install_dir, bool quiet) {
  if (info.version_dir_name.empty()) return true;
  const std::wstring& name = info.version_dir_name;
  const std::wstring version_dir = Utils::JoinPath(install_dir, name);
  LogInfo(L"UninstallUtils::Uninstall remove version directory '%s'", version_dir.c_str());
  // A link in its place was not made by the installer: only the link goes. Moved aside it
  // would still lead where it leads (and Wine would move what it leads to instead).
  if (Utils::IsReparsePoint(version_dir)) {
    return TreeGone(folder.DeleteChildTree(name), version_dir);
  }
  const std::wstring moved = ProjUtils::BackupVersionDirName(name);
  LogInfo(L"UninstallUtils move %s to %s", version_dir.c_str(), folder.Join(moved).c_str());
  if (folder.RenameChild(name, moved)) {
    LogInfo(L"InstallUtils::Install delete target directory '%s'", folder.Join(moved).c_str());
    return TreeGone(folder.DeleteChildTree(moved), folder.Join(moved));
  }
  LogError(L"UninstallUtils move %s failed, error=%d", version_dir.c_str(), GetLastError());
  LogError(L"unsafe to delete install directory.");
  if (!quiet) {
    const std::wstring text = COrvelApp::Instance()->GetText(
        Utils::WideToUtf8(kUnsafeInstallDirText));
    MessageBoxW(nullptr, text.c_str(), COrvelApp::Instance()->GetProductName().c_str(),
                MB_ICONINFORMATION);
  }
  // Deleted in place by the steps after.
  return true;
}

void DeleteFileLogged(const Utils::CWalkedFolder& folder, const wchar_t* log_format,
                      const std::wstring& install_dir, const std::wstring& name) {
  if (log_format) LogInfo(log_format, Utils::JoinPath(install_dir, name).c_str());
  folder.DeleteChildFile(name);
}

bool DeleteTreeLogged(const Utils::CWalkedFolder& folder, const wchar_t* log_format,
                      const std::wstring& install_dir, const std::wstring& name) {
  const std::wstring path = Utils::JoinPath(install_dir, name);
  LogInfo(log_format, path.c_str());
  return TreeGone(folder.DeleteChildTree(name), path);
}

// Every delete and move goes relative to the held installation folder: one of its folders
// renamed away and replaced by a link leads nothing elsewhere. What is read to decide
// (the launcher ini, what makes a version directory) is read by path. False when a tree of
// the installation stays.
bool RemoveInstallDirectory(const ProductInfo& info, Utils::CWalkedFolder* folder,
                            const std::wstring& install_dir, const std::wstring& install_target,
                            bool quiet, const ProgressCallback& progress) {
  DeleteFileLogged(*folder, L"UninstallUtils::Uninstall remove uninstaller '%s'", install_dir,
                   info.uninstaller_file_name);
  bool whole = true;
  // Every tree set aside, torn or partial, with or without a main program: no version
  // directory, so not found below. First, so that a backup left by an earlier run does not
  // keep the version directory from its move.
  std::vector<std::wstring> set_aside;
  ProjUtils::ListSetAsideDirs(info, install_dir, &set_aside);
  for (const std::wstring& name : set_aside) {
    whole &= DeleteTreeLogged(*folder, L"UninstallUtils::Uninstall remove set-aside version directory '%s'",
                              install_dir, name);
  }
  whole &= RemoveVersionDirectory(info, *folder, install_dir, quiet);

  const std::wstring version_temp = info.version_dir_name + L".tmp";
  if (!info.version_dir_name.empty() && PathExists(Utils::JoinPath(install_dir, version_temp))) {
    whole &= DeleteTreeLogged(*folder, L"UninstallUtils::Uninstall remove version temp directory '%s'",
                              install_dir, version_temp);
  }
  const std::wstring ini_dir = ProjUtils::ReadLauncherIni(install_dir);
  if (!ini_dir.empty()) {
    // The ini is a file anyone who can write the install directory can change.
    if (Utils::IsSinglePathComponent(ini_dir)) {
      whole &= DeleteTreeLogged(*folder, L"UninstallUtils::Uninstall remove ini app directory '%s'", install_dir,
                                ini_dir);
    } else {
      LogError(L"UninstallUtils::Uninstall ini app directory '%s' is not a directory name, skip",
               ini_dir.c_str());
    }
  }
  std::vector<std::wstring> names;
  folder->ListChildFolders(&names);
  for (const std::wstring& name : names) {
    if (!ProjUtils::IsVersionDir(info, Utils::JoinPath(install_dir, name))) continue;
    whole &= DeleteTreeLogged(*folder, L"UninstallUtils::Uninstall remove other version directory '%s'",
                              install_dir, name);
  }
  if (PathExists(Utils::JoinPath(install_dir, L"update"))) {
    whole &= DeleteTreeLogged(*folder, L"UninstallUtils::Uninstall remove update directory '%s'", install_dir,
                              L"update");
  }
  progress(80, L"");

  const std::wstring old_launcher = Utils::JoinPath(install_dir, kOldLauncherName);
  if (PathExists(old_launcher)) {
    const bool deleted = folder->DeleteChildFile(kOldLauncherName);
    LogInfo(L"InstallUtils::Install delete old agent exe '%s, error=%d", old_launcher.c_str(),
            deleted ? 0 : static_cast<int>(GetLastError()));
  }
  DeleteFileLogged(*folder, L"UninstallUtils::Uninstall remove agent file '%s'", install_dir,
                   info.exe_file_name);
  const std::wstring task_name = GetUpdateTaskName(info);
  LogInfo(L"UninstallUtils::Uninstall delete task %s", task_name.c_str());
  DeleteScheduledTask(task_name, Utils::JoinPath(install_dir, info.exe_file_name));

  DeleteFileLogged(*folder, L"UninstallUtils::Uninstall remove icon file '%s'", install_dir, L"icon.ico");
  DeleteFileLogged(*folder, L"UninstallUtils::Uninstall remove update file '%s'", install_dir, L"update.exe");
  DeleteFileLogged(*folder, L"UninstallUtils::Uninstall remove version file '%s'", install_dir,
                   info.launcher_ini_name);
  DeleteFileLogged(*folder, nullptr, install_dir, ProjUtils::kLauncherIniName);
  DeleteFileLogged(*folder, nullptr, install_dir, info.name_en + L".ini");
  // The in-use mark a killed installer left in the folder it made; a running one's stays.
  DeleteFileLogged(*folder, nullptr, install_dir, Utils::kInUseMarkName);
  // A program a killed installer was writing under its temporary name.
  DeleteFileLogged(*folder, nullptr, install_dir, Utils::ReplacementName(info.uninstaller_file_name));
  DeleteFileLogged(*folder, nullptr, install_dir, Utils::ReplacementName(info.exe_file_name));

  // A process whose current directory is inside a directory keeps it from going. Elevated,
  // not the user's temporary folder: the user may lead that path anywhere.
  const std::wstring temp = Utils::IsRunningAsAdmin() ? Utils::GetSystemTempRoot() : Utils::GetTempDirPath(L"");
  SetCurrentDirectoryW(temp.c_str());
  // Behind a link the held folder is the link's target: the link itself goes by its name,
  // as the installation's own path, and the target through its handle.
  BOOL removed = install_target.empty() ? folder->DeleteSelfIfEmpty() : RemoveDirectoryW(install_dir.c_str());
  DWORD error = removed ? 0 : GetLastError();
  LogInfo(L"UninstallUtils::Uninstall remove install direcotry '%s', succ=%d, error=%d ",
          install_dir.c_str(), removed, static_cast<int>(error));
  if (!install_target.empty()) {
    removed = folder->DeleteSelfIfEmpty() || RemoveDirectoryW(install_target.c_str());
    error = removed ? 0 : GetLastError();
    LogInfo(L"UninstallUtils::Uninstall remove install direcotry symlink target '%s', succ=%d, error=%d ",
            install_target.c_str(), removed, static_cast<int>(error));
  }
  return whole;
}

}  // namespace

void SetUserRightsStartForTesting(UserRightsStart start) {
  g_user_rights_start = start ? start : &Utils::StartWithUserRights;
}

int Uninstall(const std::wstring& install_dir, ProgressCallback callback, int install_mode,
              bool quiet, bool elevated_over_users_folder) {
  Utils::CWalkedFolder folder;
  // The caller vouches for the path: its own folder, or the machine-wide one.
  const Utils::WalkResult opened = Utils::CWalkedFolder::Open(install_dir, L"", false, &folder);
  if (opened != Utils::WalkResult::kOpened && opened != Utils::WalkResult::kMissing) {
    LogError(L"UninstallUtils::Uninstall install directory '%s' not held, %s, error=%d", install_dir.c_str(),
             Utils::DescribeWalkResult(opened), GetLastError());
  }
  return Uninstall(install_dir, &folder, callback, install_mode, quiet, elevated_over_users_folder);
}

int Uninstall(const std::wstring& install_dir, Utils::CWalkedFolder* folder, ProgressCallback callback,
              int install_mode, bool quiet, bool elevated_over_users_folder) {
  const ProgressCallback progress = callback ? callback : _LogCallback(L"Uninstall");
  const ProductInfo& info = COrvelApp::Instance()->GetProductInfo();
  const bool registered = install_mode != 0;

  LogInfo(L"UninstallUtils::Uninstall start");
  int result = 0;
  const std::wstring data_dir = UserDataDirectory(info.data_dir);
  // Over the user's folder the held H was walked to through no link: a link target read
  // by path now would be one a racing process made.
  const std::wstring install_target = elevated_over_users_folder ? std::wstring() : GetSymlinkRealPath(install_dir);
  const HKEY root = install_mode == 2 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const bool install_safe = folder->valid() && ProjUtils::GetLauncherIniPath(install_dir, nullptr);
  if (!install_safe) LogInfo(L"UninstallUtils::Uninstall install directory unsafe to delete");
  bool data_safe = false;
  if (info.data_dir.empty()) {
    LogInfo(L"UninstallUtils::Uninstall empty data directory name, won't delete");
  } else {
    data_safe = !data_dir.empty() && PathExists(Utils::JoinPath(data_dir, L"sdk_storage"));
    if (!data_safe) LogInfo(L"UninstallUtils::Uninstall data directory unsafe to delete");
  }
  // A data directory that is a link (or lies below one) leading out of the roaming folder
  // holds someone else's files and processes.
  if (data_safe && !Utils::IsRealPathStrictlyInside(data_dir, Utils::GetAppDataPath(L""))) {
    LogError(L"UninstallUtils::Uninstall data directory '%s' leads out of the roaming folder, won't delete",
             data_dir.c_str());
    data_safe = false;
  }
  const std::wstring data_target = data_safe ? GetSymlinkRealPath(data_dir) : std::wstring();
  progress(4, L"");

  const CScopedKernelHandle unregistration = StartMainExeUnregistration(info, install_dir, elevated_over_users_folder);
  if (RemoveShellExtension(install_dir, root)) LogInfo(L"UninstallUtils::Uninstall remove shellext ok");
  if (registered) RemoveRegistryEntries(info, root);
  DeleteApplinkReg(install_dir);
  DeleteWerReg(install_dir);
  if (registered) RemoveShortcuts(install_mode);
  std::vector<std::wstring> invalid_shortcuts;
  ProjUtils::DeleteInvalidShortcuts(info, &invalid_shortcuts);
  for (const std::wstring& shortcut : invalid_shortcuts) {
    LogWarn(L"UninstallUtils::Uninstall, delete invalid shortcut %s", shortcut.c_str());
  }
  Utils::RefreshIconCache();
  progress(20, L"");

  if (install_safe) {
    WaitForUnregistration(unregistration);
    const bool target_is_install =
        !install_target.empty() &&
        PathExists(Utils::JoinPath(install_target, ProjUtils::kLauncherIniName));
    EndProcessesIn(L"UninstallUtils::Uninstall kill process in install dir %s, %dth times",
                   install_dir, target_is_install ? install_target : std::wstring());
    progress(40, L"");
    if (data_safe) RemoveUserData(data_dir, data_target, registered);
    if (!RemoveInstallDirectory(info, folder, install_dir, install_target, quiet, progress)) {
      LogError(L"UninstallUtils::Uninstall install directory '%s' not removed whole", install_dir.c_str());
      result = kInstallationLeft;
    }
  }
  progress(100, L"");
  return result;
}

}  // namespace UninstallUtils
