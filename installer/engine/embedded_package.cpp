/*
 * Takes the package stored as a resource in the installer and writes it to a uniquely named file.
 * The file goes in the run's work folder, in destination when that disk is short of space, or in a
 * per-user fallback for a non-elevated run whose first write failed. The package is then unpacked
 * into destination and the file discarded. ReleaseLaunchFiles separately extracts the uninstaller
 * and launcher resources into destination\launch. Failures are logged with the last error and
 * returned as negative codes.
 */
#include "installer/engine/embedded_package.h"

#include <windows.h>

#include "framework/app/orvel_app.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"
#include "framework/log/log.h"
#include "framework/system/system_checks.h"
#include "installer/engine/package_unpack.h"
#include "installer/engine/run_work_folder.h"
#include "installer/log_callback.h"
#include "installer/sevenzip/packed_resource.h"

namespace InstallUtils {

namespace {

constexpr int kPackageResource = 133;
constexpr int kLauncherResource = 106;
constexpr int kUninstallerResource = 107;
// With less than this many MB free in the work folder, the package is written into destination
// instead.
constexpr double kMinTempFreeMB = 500;

// A package of a name of its own in dir, written and held; nothing stays when it fails.
bool ReleaseEmbeddedPackageInto(const std::wstring& dir, CPackageFile* out) {
  // Created under a unique name with the orvel- prefix; only success matters here, so
  // ReleaseEmbeddedPackage's code is dropped.
  if (!out->CreateUnique(dir, L"orvel-")) return false;
  if (ReleaseEmbeddedPackage(out) == 0) return true;
  out->Discard();
  return false;
}

}  // namespace

int ReleaseEmbeddedPackage(CPackageFile* out) {
  const HMODULE module = GetModuleHandleW(nullptr);
  // Looked up in the running module; a missing resource and an empty one both give -4.
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kPackageResource), L"ZIP");
  const DWORD size = info ? SizeofResource(module, info) : 0;
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  if (!loaded || size == 0) return -4;
  const void* bytes = LockResource(loaded);
  if (!bytes) return -5;
  return out->Write(bytes, size) ? 0 : -6;
}

int ReleasePackageZip(const std::wstring& destination, ProgressCallback callback, int start, int end) {
  if (!callback) callback = _LogCallback(L"UnzipFiles");
  std::wstring work = RunWorkDir();
  double free_mb = 0;
  // An unknown work folder or unreadable free space keeps the work folder; only a known shortage
  // switches to destination.
  if (!work.empty() && Utils::GetDiskFreeMB(work, &free_mb) && free_mb < kMinTempFreeMB) {
    work = destination;
    LogInfo(L"change temp to %s", work.c_str());
  }
  CPackageFile package;
  std::wstring fallback;
  if (!ReleaseEmbeddedPackageInto(work, &package)) {
    if (Utils::IsRunningAsAdmin()) {
      // The fallback is the user's folder, made and removed by its path: nothing an
      // elevated run unpacks goes there.
      LogError(L"InstallUtils::Install failed, release orvel.zip to '%s' failed, error=%d", work.c_str(),
               static_cast<int>(GetLastError()));
      return -10;
    }
    LogInfo(L"InstallUtils::Install release zip to '%s' failed, fallback to 'appdata/OrvelInstTemp'", work.c_str());
    fallback = Utils::GetLocalAppDataPathEx(L"OrvelInstTemp", true);
    if (fallback.empty()) {
      LogError(L"InstallUtils::Install failed, create fallback dir 'appdata/OrvelInstTemp' failed, error=%d",
               static_cast<int>(GetLastError()));
      return -9;
    }
    if (!ReleaseEmbeddedPackageInto(fallback, &package)) {
      LogError(L"InstallUtils::Install failed, release orvel.zip to '%s' failed, error=%d", fallback.c_str(),
               static_cast<int>(GetLastError()));
      // RemoveDirectoryW removes the fallback folder only if it is empty.
      RemoveDirectoryW(fallback.c_str());
      return -10;
    }
  }
  LogInfo(L"InstallUtils::Install unzip '%s' to '%s'", package.path().c_str(), destination.c_str());
  // Unpacked through the handle that wrote it; the 7-Zip library goes into a fresh folder
  // of its own, never beside the package.
  const bool unpacked = UnzipPackageFile(package.get(), package.path(), destination, callback, start, end) == 0;
  if (!unpacked) {
    LogError(L"InstallUtils::Install failed, unzip orvel.zip to '%s' failed, error=%d", destination.c_str(),
             static_cast<int>(GetLastError()));
  }
  package.Discard();
  // Runs after the package is discarded, so the package file no longer occupies the folder.
  if (!fallback.empty()) RemoveDirectoryW(fallback.c_str());
  // An unzip failure gives -7, whichever folder held the package.
  return unpacked ? 0 : -7;
}

int ReleaseAndUnzip(const std::wstring& destination, ProgressCallback callback, int start, int end) {
  // Only adds a log line on failure; the code passes through unchanged.
  const int result = ReleasePackageZip(destination, callback, start, end);
  if (result != 0) {
    LogError(L"Install failed, release and unzip to '%s' failed, error=%d", destination.c_str(),
             static_cast<int>(GetLastError()));
  }
  return result;
}

void ReleaseLaunchFiles(const std::wstring& destination) {
  // Made in the held destination and held; a launch folder an earlier run filled gets its
  // programs replaced whole.
  Utils::CWalkedFolder launch;
  // Any result other than kOpened stops here, and neither program is written.
  if (Utils::CWalkedFolder::Open(destination, L"launch", true, &launch) != Utils::WalkResult::kOpened) {
    const DWORD error = GetLastError();
    LogError(L"create launch dir %s failed, error=%d", Utils::JoinPath(destination, L"launch").c_str(),
             static_cast<int>(error));
    return;
  }
  const HMODULE module = GetModuleHandleW(nullptr);
  const std::wstring uninstaller = launch.Join(L"uninstall.exe");
  // Each program is released on its own: a failed uninstaller still lets the launcher be tried,
  // and neither failure reaches the caller.
  if (ReleasePackedResourceToFolder(module, kUninstallerResource, L"BIN", launch, L"uninstall.exe") == 0) {
    LogInfo(L"release res uninst to %s", uninstaller.c_str());
  } else {
    LogError(L"release res uninst to %s failed, error=%d", uninstaller.c_str(), static_cast<int>(GetLastError()));
  }
  // The launcher's file name comes from the product info.
  const std::wstring& launcher_name = COrvelApp::Instance()->GetProductInfo().exe_file_name;
  const std::wstring launcher = launch.Join(launcher_name);
  if (ReleasePackedResourceToFolder(module, kLauncherResource, L"BIN", launch, launcher_name) == 0) {
    LogInfo(L"release res launch to %s", launcher.c_str());
  } else {
    LogError(L"release res launch to %s failed, error=%d", launcher.c_str(), static_cast<int>(GetLastError()));
  }
}

}  // namespace InstallUtils
