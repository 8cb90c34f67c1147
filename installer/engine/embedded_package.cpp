#include "installer/engine/embedded_package.h"

#include <windows.h>

#include "framework/app/orvel_app.h"
#include "framework/app/resource_file.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "installer/engine/package_unpack.h"
#include "installer/log_callback.h"
#include "installer/sevenzip/packed_resource.h"

namespace InstallUtils {

namespace {

constexpr int kPackageResource = 133;
constexpr int kLauncherResource = 106;
constexpr int kUninstallerResource = 107;
constexpr double kMinTempFreeMB = 500;

}  // namespace

int ReleaseEmbeddedPackage(const std::wstring& path) {
  return Utils::ReleaseResourceToFile(GetModuleHandleW(nullptr), kPackageResource, L"ZIP", path);
}

int ReleasePackageZip(const std::wstring& destination, ProgressCallback callback, int start, int end) {
  if (!callback) callback = _LogCallback(L"UnzipFiles");
  std::wstring work = Utils::GetTempDirPath(L"");
  double free_mb = 0;
  if (Utils::GetDiskFreeMB(work, &free_mb) && free_mb < kMinTempFreeMB) {
    work = destination;
    LogInfo(L"change temp to %s", work.c_str());
  }
  std::wstring package = Utils::JoinPath(work, L"orvel.zip");
  std::wstring fallback;
  if (ReleaseEmbeddedPackage(package) != 0) {
    LogInfo(L"InstallUtils::Install release zip to '%s' failed, fallback to 'appdata/OrvelInstTemp'", work.c_str());
    DeleteFileW(package.c_str());
    fallback = Utils::GetLocalAppDataPathEx(L"OrvelInstTemp", true);
    if (fallback.empty()) {
      LogError(L"InstallUtils::Install failed, create fallback dir 'appdata/OrvelInstTemp' failed, error=%d",
               static_cast<int>(GetLastError()));
      return -9;
    }
    package = Utils::JoinPath(fallback, L"orvel.zip");
    if (ReleaseEmbeddedPackage(package) != 0) {
      LogError(L"InstallUtils::Install failed, release orvel.zip to '%s' failed, error=%d", fallback.c_str(),
               static_cast<int>(GetLastError()));
      DeleteFileW(package.c_str());
      RemoveDirectoryW(fallback.c_str());
      return -10;
    }
  }
  LogInfo(L"InstallUtils::Install unzip '%s' to '%s'", package.c_str(), destination.c_str());
  // The 7-Zip library goes into a fresh folder of its own, never beside the package.
  const bool unpacked = UnzipPackage(package, destination, callback, start, end) == 0;
  if (!unpacked) {
    LogError(L"InstallUtils::Install failed, unzip orvel.zip to '%s' failed, error=%d", destination.c_str(),
             static_cast<int>(GetLastError()));
  }
  DeleteFileW(package.c_str());
  if (!fallback.empty()) RemoveDirectoryW(fallback.c_str());
  return unpacked ? 0 : -7;
}

int ReleaseAndUnzip(const std::wstring& destination, ProgressCallback callback, int start, int end) {
  const int result = ReleasePackageZip(destination, callback, start, end);
  if (result != 0) {
    LogError(L"Install failed, release and unzip to '%s' failed, error=%d", destination.c_str(),
             static_cast<int>(GetLastError()));
  }
  return result;
}

void ReleaseLaunchFiles(const std::wstring& destination) {
  const std::wstring launch = Utils::JoinPath(destination, L"launch");
  if (GetFileAttributesW(launch.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(launch.c_str(), nullptr)) {
    LogError(L"create launch dir %s failed, error=%d", launch.c_str(), static_cast<int>(GetLastError()));
    return;
  }
  const HMODULE module = GetModuleHandleW(nullptr);
  const std::wstring uninstaller = Utils::JoinPath(launch, L"uninstall.exe");
  if (ReleasePackedResourceToFile(module, kUninstallerResource, L"BIN", uninstaller) == 0) {
    LogInfo(L"release res uninst to %s", uninstaller.c_str());
  } else {
    LogError(L"release res uninst to %s failed, error=%d", uninstaller.c_str(), static_cast<int>(GetLastError()));
  }
  const std::wstring launcher = Utils::JoinPath(launch, COrvelApp::Instance()->GetProductInfo().exe_file_name);
  if (ReleasePackedResourceToFile(module, kLauncherResource, L"BIN", launcher) == 0) {
    LogInfo(L"release res launch to %s", launcher.c_str());
  } else {
    LogError(L"release res launch to %s failed, error=%d", launcher.c_str(), static_cast<int>(GetLastError()));
  }
}

}  // namespace InstallUtils
