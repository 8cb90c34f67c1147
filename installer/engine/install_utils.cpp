#include "installer/engine/install_utils.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "framework/system/com_initializer.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/made_folders.h"
#include "framework/log/log.h"
#include "framework/monitor/monitor_client.h"
#include "framework/app/orvel_app.h"
#include "framework/files/path_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/files/path_guards.h"
#include "framework/files/walked_folder.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/download_folder.h"
#include "installer/engine/install_dir_mark.h"
#include "installer/engine/install_window.h"
#include "installer/engine/kill_install_dir_processes.h"
#include "installer/engine/pe_tag.h"
#include "installer/engine/url_downloader.h"
#include "installer/engine/version_backup.h"
#include "installer/engine/version_fetcher.h"
#include "installer/log_callback.h"

namespace {

constexpr DWORD kKillTimeoutMs = 15000;
// The download's share of the progress bar, and where package installation starts.
constexpr int kDownloadStart = 16;
constexpr int kDownloadSpan = 45;
constexpr int kUnpackStart = 61;
constexpr int kUnpackEnd = 90;

InstallUtils::KillProcesses g_kill_processes = nullptr;
DWORD g_kill_timeout_ms = kKillTimeoutMs;

int Fail(const ProgressCallback& callback, int code, const wchar_t* message) {
  COrvelApp::Instance()->ReportError(code);
  callback(code, message);
  return code;
}

// A body far longer than announced gives percents in the millions: in 32 bits the
// product wraps negative, which the window takes for an error code.
int DownloadProgress(int percent) {
  const int64_t value = kDownloadStart + static_cast<int64_t>(percent) * kDownloadSpan / 100;
  return static_cast<int>(std::min<int64_t>(value, kUnpackStart - 1));
}

// Ends the processes of the installation on a thread of its own and waits a bounded
// time. A thread that overruns is left running rather than terminated: it may hold the
// heap's lock, and terminating it would leave that lock taken for this process.
// The thread gets copies of all it reads: past its time-out it may outlive the
// application object.
bool EndInstallDirProcesses(const std::wstring& install_dir, const std::wstring& data_dir) {
  struct Shared {
    CScopedKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  auto shared = std::make_shared<Shared>();
  if (!shared->done.valid()) {
    LogError(L"InstallUtils::Install CreateEvent failed, error=%d", static_cast<int>(GetLastError()));
    return false;
  }
  const InstallUtils::KillProcesses kill = g_kill_processes ? g_kill_processes : KillInstallDirProcesses;
  std::thread([shared, kill, dir = install_dir, data = data_dir]() {
    kill(dir, data);
    SetEvent(shared->done.get());
  }).detach();
  return WaitForSingleObject(shared->done.get(), g_kill_timeout_ms) == WAIT_OBJECT_0;
}

// The version becomes the package's file name: a name of plain characters, no path and
// no device ("nul.zip" is the null device). '+' starts a semantic version's build part.
bool IsSafeFileNamePart(const std::wstring& text) {
  if (text.empty() || text.find(L"..") != std::wstring::npos) return false;
  const bool plain = std::all_of(text.begin(), text.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
           c == L'.' || c == L'_' || c == L'-' || c == L'+';
  });
  return plain && Utils::IsSinglePathComponent(text + L".zip");
}

// The channel from the PE tag and, for the online form, the version query that carries
// it: work that waits on the disk and the network, done while the processes end.
struct EarlySteps {
  bool channel_written = false;
  std::unique_ptr<CVersionFetcher> fetcher;  // its connection carries the download next
  LatestVersionInfo info;
};

void RunEarlySteps(bool fetch, EarlySteps* steps) {
  CComInitializer com;
  COrvelApp* app = COrvelApp::Instance();
  steps->channel_written = ReadPeWriteToChannelFile(app->MutableProductInfo().install_channel);
  if (!fetch) return;
  steps->fetcher.reset(new CVersionFetcher(GetUpdateHost(), GetVersionUrlPath()));
  std::wstring env;
  if (app->GetCmdLine().GetValue(L"tve", &env)) {
    steps->fetcher->SetHeader(L"x-zq-env", env);
    steps->fetcher->SetHeader(L"x-use-ppe", L"1");
  }
  steps->info = steps->fetcher->GetVersionInfo();
}

// A program a killed run was writing under its temporary name (never started; the old
// program beside it stayed whole) goes.
void RemoveProgramLeftovers(const InstallPaths& paths) {
  Utils::CWalkedFolder dir;
  if (paths.installDir.empty() ||
      Utils::CWalkedFolder::Open(paths.installDir, L"", false, &dir) != Utils::WalkResult::kOpened) {
    return;
  }
  for (const std::wstring& program : {paths.uninstallerPath, paths.launcherPath}) {
    const std::wstring name = Utils::ReplacementName(Utils::GetFileNamePart(program, true));
    if (GetFileAttributesW(dir.Join(name).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    LogInfo(L"InstallUtils::Install delete %s left by an unfinished run", dir.Join(name).c_str());
    if (!dir.DeleteChildFile(name)) {
      LogWarn(L"InstallUtils::Install delete %s failed, error=%d", dir.Join(name).c_str(),
              static_cast<int>(GetLastError()));
    }
  }
}

// Steps shared by both forms once the paths are there: ending processes, the channel from
// the PE tag (and the version query). Reports and stages come in their order whatever
// finishes first.
int Prepare(const ProgressCallback& callback, bool local, const InstallPaths& paths, EarlySteps* early) {
  COrvelApp* app = COrvelApp::Instance();
  if (local) callback(3, L"");
  app->SetInstallStage(kStageKillProcess);
  const std::wstring data_dir = Utils::GetLocalAppDataPath(app->GetProductInfo().data_dir);
  // Joined before any return; the version query is bounded by its time-outs.
  std::thread early_thread(RunEarlySteps, !local, early);
  const bool ended = EndInstallDirProcesses(paths.installDir, data_dir);
  early_thread.join();
  if (!ended) {
    LogError(L"kill process timeout");
    return Fail(callback, kErrorKillProcessTimeout, L"Kill process timeout");
  }
  LogInfo(L"kill process successfully");
  // The version a killed run moved aside is the installed one: back in place before
  // anything of this run can fail, once no process runs from it.
  VersionBackup::RestoreLeftover(paths);
  RemoveProgramLeftovers(paths);
  callback(8, L"");
  if (!early->channel_written) {
    LogError(L"ReadPeWriteToChannelFile failed, but still install");
  }
  callback(10, L"");
  return 0;
}

int DownloadAndInstall(InstallOptions& options, const ProgressCallback& callback,
                       const InstallPaths& paths, EarlySteps& early) {
  COrvelApp* app = COrvelApp::Instance();
  app->SetInstallStage(kStageFetchVersion);
  const LatestVersionInfo& info = early.info;
  callback(15, L"");
  if (!info.IsValid() || !IsSafeFileNamePart(info.version)) {
    LogError(L"New version invalid.");
    return Fail(callback, kErrorFetchVersion, L"Fetch version info failed.");
  }

  MonitorClient::Instance().Send({{"package_version", Utils::WideToUtf8(info.version)}});
  app->SetInstallStage(kStageDownloadPackage);
  CDownloadFolder folder;
  if (!folder.Make(app->GetProductInfo().name_en)) {
    // A bare file name would land in whatever the current directory is.
    LogError(L"InstallUtils::Install create temp dir failed, error=%d", static_cast<int>(GetLastError()));
    return Fail(callback, kErrorDownloadPackage, L"Download package failed.");
  }
  const std::wstring package = Utils::JoinPath(folder.path(), info.version + L".zip");
  CUrlDownloader downloader(info.host, info.path, package);
  downloader.TakeConnectionOf(*early.fetcher);
  // Below 61 until the download is over: a body longer than announced would otherwise
  // reach 100, which the install window takes for completion.
  const bool downloaded = downloader.Download([&callback](int percent, const std::wstring& message) {
    if (percent < 0) return;
    callback(DownloadProgress(percent), message);
  });
  if (!downloaded) return Fail(callback, kErrorDownloadPackage, L"Download package failed.");

  app->SetInstallStage(kStageCheckPackageMd5);
  int result = kErrorCheckPackageMd5;
  if (downloader.FileMd5() != Utils::WideToUtf8(info.packageMd5)) {
    Fail(callback, kErrorCheckPackageMd5, L"Check package md5 failed.");
  } else {
    result = CInstallWindow::Install(options, callback, paths, package, kUnpackStart, kUnpackEnd,
                                     downloader.file());
  }
  // A package in a folder of the run's own is of no use to a later run, which cannot
  // find it.
  if (folder.fresh()) downloader.DiscardFile();
  return result;
}

// The local form has a package already; the online form fetches one.
int RunInstall(InstallOptions& options, ProgressCallback callback, const std::wstring* package,
               HANDLE package_file) {
  CComInitializer com;
  LogInfo(L"InstallUtils::Install start");
  if (!callback) callback = _LogCallback(L"Install");
  InstallPaths paths;
  Utils::CMadeFolders made;
  callback(2, L"");
  // A refused folder is left as it was found: what its checks made went with the refusal.
  if (!options.ResolvePaths(&paths, &made)) return Fail(callback, kErrorUnzipPackage, L"Unzip package failed.");
  // The failures before and during package installation take back what they made, so an
  // empty install folder (of this run, or of a killed one) tells nobody of an installation.
  CInstallDirMark mark;
  mark.MarkMade(made);
  EarlySteps early;
  int result = Prepare(callback, package != nullptr, paths, &early);
  if (result == 0 && !package) result = DownloadAndInstall(options, callback, paths, early);
  if (result == 0 && package) {
    result = CInstallWindow::Install(options, callback, paths, *package, 10, kUnpackEnd, package_file);
  }
  mark.Finish(paths.installDir, &made, result != 0);
  return result;
}

}  // namespace

namespace InstallUtils {

void SetKillProcessesForTesting(KillProcesses kill, DWORD timeout_ms) {
  g_kill_processes = kill;
  g_kill_timeout_ms = kill ? timeout_ms : kKillTimeoutMs;
}

int Install(InstallOptions options, ProgressCallback callback) {
  return RunInstall(options, std::move(callback), nullptr, nullptr);
}

int Install(InstallOptions options, ProgressCallback callback, const std::wstring& package_path,
            HANDLE package_file) {
  return RunInstall(options, std::move(callback), &package_path, package_file);
}

}  // namespace InstallUtils
