#include "installer/engine/kill_install_dir_processes.h"

#include <windows.h>

#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/path_guards.h"
#include "framework/files/path_utils.h"
#include "framework/install/version_dirs.h"
#include "framework/log/log.h"
#include "framework/system/directory_process_ender.h"

namespace {

const DWORD kEndWaitMs = 3000;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int KillInstallDirProcesses(std::wstring install_dir, std::wstring data_dir) {
  // Every process of the drive would match a root (an install folder such as "D:\" made
  // from "/S D:\1.2.3"), the system's own among them; so would every process of a
  // system folder. A link may lead to one as well: the real paths are judged too.
  if (Utils::IsDriveRootOrSystemFolder(install_dir)) {
    LogWarn(L"KillInstallDirProcesses skip, install dir '%s' is a drive root or system folder",
            install_dir.c_str());
    return 0;
  }
  std::vector<std::wstring> directories;
  const std::wstring real = GetSymlinkRealPath(install_dir);
  directories.push_back(Utils::EnsureTrailingBackslash(install_dir));
  if (!real.empty() && Exists(Utils::JoinPath(real, ProjUtils::kLauncherIniName))) {
    directories.push_back(real);
  }
  const std::wstring data = Utils::EnsureTrailingBackslash(data_dir);
  if (Utils::IsDriveRootOrSystemFolder(data)) {
    LogWarn(L"KillInstallDirProcesses skip data dir '%s', a drive root or system folder", data.c_str());
  } else {
    directories.push_back(data);
    const std::wstring real_data = GetSymlinkRealPath(data);
    if (!real_data.empty() && Exists(Utils::JoinPath(real_data, L"sdk_storage"))) {
      directories.push_back(real_data);
    }
  }
  // Files of an ended process stay in use until it is gone; the install procedure waits
  // 15 s for this whole thread.
  const std::vector<CFoundProcess> found = Utils::EndProcessesInDirectories(directories, kEndWaitMs);
  if (found.empty()) {
    LogInfo(L"process empty");
    return 0;
  }
  for (const CFoundProcess& process : found) {
    LogInfo(L"kill process pid=%d, %s'", static_cast<int>(process.pid), process.image_path.c_str());
  }
  return 0;
}
