#include "installer/engine/install_window.h"

#include <windows.h>
#include <shellapi.h>

#include "framework/app/orvel_app.h"
#include "framework/files/data_dir_files.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/install/unpack_marker.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/shell/update_task.h"
#include "framework/system/process_utils.h"
#include "framework/system/system_checks.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/install_dir_access.h"
#include "installer/engine/install_registry.h"
#include "installer/engine/package_unpack.h"
#include "installer/engine/refresh_shortcuts.h"
#include "installer/engine/version_backup.h"
#include "installer/sevenzip/packed_resource.h"

namespace {

constexpr int kLauncherResource = 106;
constexpr int kUninstallerResource = 107;
constexpr wchar_t kPackagedMainExe[] = L"Mivo.exe";

CInstallWindow::DesktopUserStart g_desktop_user_start = nullptr;

int Fail(const ProgressCallback& callback, int code, const wchar_t* message) {
  COrvelApp::Instance()->ReportError(code);
  callback(code, message);
  return code;
}

bool HasMainExe(const std::wstring& version_dir) {
  if (ProjUtils::GetVersionDirMainExe(version_dir, COrvelApp::Instance()->GetProductInfo(), nullptr,
                                      nullptr)) {
    return true;
  }
  LogError(L"Install failed, main exe missing in '%s'", version_dir.c_str());
  return false;
}

// The program at path (in the held install folder dir) replaced by the resource's; a
// folder that could not be held leaves the walk's error for the caller's line.
int ReleaseProgram(const Utils::CWalkedFolder& dir, int resource, const std::wstring& path) {
  if (!dir.valid()) return -1;
  return ReleasePackedResourceToFolder(GetModuleHandleW(nullptr), resource, L"BIN", dir,
                                       Utils::GetFileNamePart(path, true));
}

bool StartAsDesktopUser(const std::wstring& command_line) {
  if (g_desktop_user_start) return g_desktop_user_start(command_line);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!Utils::CreateProcessAsDesktopUser(L"", command_line, L"", &startup, &process)) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void Launch(const InstallPaths& paths) {
  LogInfo(L"CInstallWindow::Install success, launch %s", paths.launcherPath.c_str());
  Sleep(200);
  if (Utils::IsRunningAsAdmin()) {
    LogInfo(L"Launch desktop user --registry-web-browser");
    StartAsDesktopUser(
        Utils::FormatLongString(L"\"%s\" --registry-web-browser", paths.launcherPath.c_str()));
  } else {
    LogInfo(L"open launch --registry-web-browser");
    ShellExecuteW(nullptr, L"open", paths.launcherPath.c_str(), L"--registry-web-browser", nullptr,
                  SW_SHOW);
  }
}

void UpdateMachineTask(const InstallOptions& options, const InstallPaths& paths) {
  const COrvelApp* app = COrvelApp::Instance();
  // The task runs the launcher elevated: only from a folder Program Files holds, judged
  // as the folder the recorded path names.
  if (app->GetInstallMode() != 2 || !IsInsideProgramFiles(paths.installDir)) return;
  const std::wstring name = app->GetProductInfo().install_dir_name + L"UpdateTaskMachineUA";
  LogInfo(L"add task %s", name.c_str());
  const std::wstring product = app->GetProductName();
  const std::wstring description = Utils::FormatString(
      app->GetText("Orvel_Installer_TaskScheduleDescription").c_str(), product.c_str(),
      product.c_str());
  if (options.createMachineTask) {
    RegisterScheduledTask(name, paths.launcherPath, L"--command=run_update $(Arg0)", description);
  } else {
    DeleteScheduledTask(name, paths.launcherPath);
  }
}

}  // namespace

void CInstallWindow::SetDesktopUserStartForTesting(DesktopUserStart start) {
  g_desktop_user_start = start;
}

void DeleteOldAgentExe(const InstallPaths& paths, const std::wstring& name) {
  if (_wcsicmp(name.c_str(), paths.exeFileName.c_str()) == 0) return;
  const std::wstring old = Utils::JoinPath(paths.installDir, name);
  if (GetFileAttributesW(old.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (DeleteFileW(old.c_str())) {
    LogInfo(L"InstallUtils::Install delete old agent exe %s", old.c_str());
  } else {
    LogWarn(L"InstallUtils::Install delete old agent exe %s, error=%d", old.c_str(),
            static_cast<int>(GetLastError()));
  }
}

int CInstallWindow::Install(InstallOptions& options, ProgressCallback callback,
                            const InstallPaths& paths, const std::wstring& package_path, int start,
                            int end, HANDLE package_file) {
  COrvelApp* app = COrvelApp::Instance();
  callback(start, L"");
  app->SetInstallStage(kStageBackupOldDir);

  const bool link = Utils::IsReparsePoint(paths.appDir);
  if (link || IsTornVersionDir(paths.appDir)) {
    // A link is not a version directory the installer made: only the link goes, and the
    // package is never unpacked into what it leads to. (Moved aside, Wine would move that
    // instead, and the machine-wide road would then delete it.) A torn tree that a
    // killed run left is never the version to go back to: a backup from before that run
    // stays the one to restore. It goes off its name before its delete, which could stop
    // partway with its marker gone.
    if (link) {
      LogWarn(L"InstallUtils::Install '%s' is a link, remove the link only", paths.appDir.c_str());
      Utils::DeleteDirectory(paths.appDir, false);
    } else {
      LogWarn(L"delete target directory '%s'", paths.appDir.c_str());
      VersionBackup::DiscardTorn(paths);
    }
    if (GetFileAttributesW(paths.appDir.c_str()) != INVALID_FILE_ATTRIBUTES) {
      LogError(L"Install failed, remove old version failed, error=%d", static_cast<int>(GetLastError()));
      return Fail(callback, kErrorBackupOldAppDir, L"Backup old dir failed.");
    }
  } else if (!VersionBackup::MoveAside(paths)) {
    LogError(L"Install failed, remove old version failed, error=%d", static_cast<int>(GetLastError()));
    return Fail(callback, kErrorBackupOldAppDir, L"Backup old dir failed.");
  }

  app->SetInstallStage(kStageUnzipPackage);
  // The zip road reports a broken archive as -9996 itself; the user is told once.
  bool unpack_error_reported = false;
  const ProgressCallback unpack_callback = [&](int value, const std::wstring& message) {
    if (value == kErrorUnzipPackage) unpack_error_reported = true;
    callback(value, message);
  };
  // The marker goes only once the tree is whole and holds its main executable, so that
  // nothing less is ever kept or restored as a version.
  const bool unpacked =
      MarkUnpackStarted(paths.appDir) &&
      (package_file ? UnzipPackageFile(package_file, package_path, paths.appDir, unpack_callback, start, end)
                    : UnzipPackage(package_path, paths.appDir, unpack_callback, start, end)) == 0 &&
      HasMainExe(paths.appDir) && MarkUnpackFinished(paths.appDir);
  if (!unpacked) {
    VersionBackup::Restore(paths);
    if (unpack_error_reported) return kErrorUnzipPackage;
    return Fail(callback, kErrorUnzipPackage, L"Unzip package failed.");
  }
  // Kept until now on both roads; a per-user installation keeps it for good (the
  // uninstaller removes it).
  if (app->GetInstallMode() == 2) VersionBackup::Delete(paths);

  callback(94, L"");
  app->SetInstallStage(kStageReleaseUninstaller);
  LogInfo(L"InstallUtils::Install release uninstaller to '%s", paths.uninstallerPath.c_str());
  // Both programs are replaced whole in the install folder, held from here on: a kill, a
  // full disk or a resource that does not unpack leaves the old program as it was.
  Utils::CWalkedFolder install_dir;
  Utils::CWalkedFolder::Open(paths.installDir, L"", false, &install_dir);
  if (ReleaseProgram(install_dir, kUninstallerResource, paths.uninstallerPath) != 0) {
    LogError(L"release uninstaller to '%s' failed, error=%d", paths.uninstallerPath.c_str(),
             static_cast<int>(GetLastError()));
    return Fail(callback, kErrorReleaseUninstaller, L"Release uninstaller failed.");
  }

  callback(96, L"");
  if (_wcsicmp(kPackagedMainExe, paths.exeFileName.c_str()) != 0) {
    const std::wstring packaged = Utils::JoinPath(paths.appDir, kPackagedMainExe);
    LogInfo(L"InstallUtils::Install rename main exe '%s' to '%s", packaged.c_str(),
            paths.appExePath.c_str());
    if (!MoveFileExW(packaged.c_str(), paths.appExePath.c_str(), MOVEFILE_WRITE_THROUGH)) {
      LogError(L"MoveFileExW '%s'->'%s' failed,  error=%d", packaged.c_str(),
               paths.appExePath.c_str(), static_cast<int>(GetLastError()));
    }
  }

  callback(97, L"");
  DeleteOldAgentExe(paths, kPackagedMainExe);
  app->SetInstallStage(kStageReleaseLauncher);
  LogInfo(L"InstallUtils::Install release agent to '%s", paths.launcherPath.c_str());
  if (ReleaseProgram(install_dir, kLauncherResource, paths.launcherPath) != 0) {
    LogError(L"InstallUtils::Install failed, release '%s' failed, error=%d",
             paths.launcherPath.c_str(), static_cast<int>(GetLastError()));
    return Fail(callback, kErrorReleaseLauncher, L"Release launcher failed.");
  }

  callback(97, L"");
  app->SetInstallStage(kStageUpdateIni);
  DeleteFileW(paths.launcherIniPath.c_str());
  DeleteFileW(
      Utils::JoinPath(paths.installDir, app->GetProductInfo().name_en + L".ini").c_str());
  LogInfo(L"InstallUtils::Install write version to '%s", paths.launcherIniPath.c_str());
  if (Utils::WriteStringToFile(paths.launcherIniPath, Utils::WideToUtf8(paths.versionDirName),
                               false) < 1) {
    LogWarn(L"write version to '%s' failed, error=%d", paths.launcherIniPath.c_str(),
            static_cast<int>(GetLastError()));
    return Fail(callback, kErrorUpdateLauncherIni, L"Update ini failed.");
  }
  // The data directory is the user's, and this run may be elevated: through the folder walk.
  const std::wstring& data_dir_name = app->GetProductInfo().data_dir;
  const std::string module_name = Utils::WideToUtf8(Utils::GetModuleName(false));
  Utils::CWalkedFolder data_dir;
  if (Utils::OpenUserFolder(Utils::UserFolder::kLocal, data_dir_name, true, &data_dir) !=
          Utils::WalkResult::kOpened ||
      !data_dir.WriteWholeFile(L"installer_name", module_name) || module_name.empty()) {
    LogWarn(L"write installer_name to '%s' failed, error=%d",
            Utils::JoinPath(Utils::GetLocalAppDataPath(data_dir_name), L"installer_name").c_str(),
            static_cast<int>(GetLastError()));
  }

  callback(98, L"");
  const std::wstring channel = ProjUtils::ReadInstallChannel();
  if (channel == L"1051" || channel == L"301") {
    LogInfo(L"Special channel %s, add start menu directory", channel.c_str());
    options.createStartMenuFolder = true;
  }

  app->SetInstallStage(kStageCreateShortcut);
  if (RefreshShortcuts(options, paths) != 0) {
    return Fail(callback, kErrorCreateShortcut, L"Refresh shortcut failed.");
  }

  app->SetInstallStage(kStageUpdateRegistry);
  AddInstallReg(paths);
  if (options.createUninstallEntry) AddUninstallReg(paths);
  UpdateMachineTask(options, paths);

  app->SetInstallStage(kStageInstallSuccess);
  callback(100, paths.launcherPath);
  if (options.launchAfterInstall) {
    Launch(paths);
  } else {
    LogInfo(L"InstallUtils::Install success");
  }
  return 0;
}
