/*
 * Maps install error codes and stage numbers to the event names used in monitoring. Each function
 * indexes a table whose order must match its enum.
 */
#include "framework/log/install_events.h"

std::string GetErrorName(int code) {
  // The monitoring data has always carried this spelling.
  static const char* const kNames[] = {
      "KillProecessTimeout",    "FetchVersionFailed",       "DownloadPackageFailed",
      "CheckPackageMd5Failed",  "UnzipPackageFailed",       "BackupOldAppDirFailed",
      "ReleaseUninstallerFailed", "ReleaseLauncherFailed",  "UpdateLauncherIniFailed",
      "CreateShortcutFailed",   "UpdateRegistryFailed",
  };
  // Error codes run upward from -10000, so the offset is the table index: -9996 gives 4,
  // "UnzipPackageFailed". Codes past the table's eleven entries give "Unknown error".
  const int index = code - kErrorKillProcessTimeout;
  if (index < 0 || index >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "Unknown error";
  return kNames[index];
}

std::string GetStageName(int stage) {
  static const char* const kNames[] = {
      "launch_downloader", "click_install",       "kill_process",      "fetch_version",
      "download_package",  "check_package_md5",   "unzip_package",     "backup_old_dir",
      "release_uninstaller", "release_launcher",  "update_ini",        "create_shortcut",
      "update_registry",   "install_success",     "install_canceled",
  };
  // Stages start at 0 and index the table directly, so 15 and -1 fall outside it.
  if (stage < 0 || stage >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "unknown_stage";
  return kNames[stage];
}
