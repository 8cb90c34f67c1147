#pragma once

#include <functional>
#include <string>

// Result codes of the install steps. They select the message shown to the user and name
// the error event; the event names are part of the monitoring data.
enum InstallError {
  kErrorKillProcessTimeout = -10000,
  kErrorFetchVersion = -9999,
  kErrorDownloadPackage = -9998,
  kErrorCheckPackageMd5 = -9997,
  kErrorUnzipPackage = -9996,
  kErrorBackupOldAppDir = -9995,
  kErrorReleaseUninstaller = -9994,
  kErrorReleaseLauncher = -9993,
  kErrorUpdateLauncherIni = -9992,
  kErrorCreateShortcut = -9991,
  kErrorUpdateRegistry = -9990,
};

// Stages of an online installation. Moving the old directory aside (7) comes before
// unpacking (6), so the stage is not monotonic.
enum InstallStage {
  kStageLaunchDownloader = 0,
  kStageClickInstall = 1,
  kStageKillProcess = 2,
  kStageFetchVersion = 3,
  kStageDownloadPackage = 4,
  kStageCheckPackageMd5 = 5,
  kStageUnzipPackage = 6,
  kStageBackupOldDir = 7,
  kStageReleaseUninstaller = 8,
  kStageReleaseLauncher = 9,
  kStageUpdateIni = 10,
  kStageCreateShortcut = 11,
  kStageUpdateRegistry = 12,
  kStageInstallSuccess = 13,
  kStageInstallCanceled = 14,
};

// Progress of a long operation: 0 and above is progress in the caller's range, a negative
// code an error with a message saying what failed.
using ProgressCallback = std::function<void(int code, const std::wstring& message)>;

// Event names; "Unknown error" and "unknown_stage" for anything outside the tables.
std::string GetErrorName(int code);
std::string GetStageName(int stage);
