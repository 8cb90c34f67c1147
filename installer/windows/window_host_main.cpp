// A small program that shows the install window as the installer does (the skin, the
// DPI switches, the configuration's window overrides, the signature decision) for the window tests and the
// start-up benchmark. Switches of its own:
//   --scripted_install=ok|fail  run a scripted install procedure instead of the real one;
//                               a successful one leaves "installed.txt" in the target folder
//   --scripted_hold=PATH        the script holds at 40% (logging "ScriptedInstall holds")
//                               until the file PATH exists, for two minutes at most, so that
//                               a test sees the progress page as long as it needs
//   --paint_event=NAME          sets the named event once the window has been painted
//   --refuse_window_creation    the window's creation is refused, as a failing system does
#include <windows.h>

#include <thread>

#include "framework/app/app_main.h"
#include "framework/app/orvel_app.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/log/install_events.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"
#include "installer/install_app.h"
#include "installer/windows/download_window.h"

namespace {

LRESULT CALLBACK RefuseWindowCreation(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) return 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Walks the install road's stages and byte counters as the real procedure reports them.
int ScriptedInstall(const InstallOptions& options, bool succeed, const std::wstring& hold,
                    const ProgressCallback& callback) {
  COrvelApp& app = *COrvelApp::Instance();
  LogInfo(L"ScriptedInstall to %s, desktop link %d", options.targetDir.c_str(), options.createDesktopLink ? 1 : 0);
  app.SetInstallStage(kStageKillProcess);
  callback(1, L"");
  app.SetInstallStage(kStageFetchVersion);
  callback(3, L"");
  app.SetInstallStage(kStageDownloadPackage);
  const uint64_t total = 50ull << 20;
  app.SetTotalBytes(total);
  for (int step = 1; step <= 40; ++step) {
    app.SetDownloadedBytes(total * step / 50);
    callback(5 + step, L"");
    Sleep(5);
  }
  if (!hold.empty()) {
    LogInfo(L"ScriptedInstall holds until %s", hold.c_str());
    const ULONGLONG deadline = GetTickCount64() + 120000;
    // Reported again while it holds, as a stalled download is: the speed line shows once
    // a report comes a second after the first.
    while (GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) {
      callback(45, L"");
      Sleep(100);
    }
    LogInfo(L"ScriptedInstall goes on");
  }
  if (!succeed) {
    const int code = kErrorDownloadPackage;
    app.ReportError(code);
    callback(code, L"scripted download failure");
    return code;
  }
  app.SetDownloadedBytes(total);
  app.SetInstallStage(kStageCheckPackageMd5);
  callback(60, L"");
  for (int stage = kStageUnzipPackage; stage <= kStageUpdateRegistry; ++stage) {
    app.SetInstallStage(stage);
    callback(60 + (stage - kStageUnzipPackage) * 5, L"");
  }
  callback(90, L"");
  std::wstring folder = options.targetDir;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  if (Utils::EnsureDirectory(folder, false)) Utils::WriteStringToFile(folder + L"installed.txt", "scripted\r\n", false);
  app.SetInstallStage(kStageInstallSuccess);
  callback(100, Utils::GetSystem32Path(L"cmd.exe"));
  return 0;
}

// The installer's own start road up to the install window, without the monitoring,
// the relaunches and the command modes; the log never enciphers paths.
class CWindowHostApp : public CInstallApp {
 public:
  int Run(const std::wstring& command_line) override {
    command_line_.Parse(command_line);
    raw_command_line_ = command_line;
    if (!_InitConfigInfo(104)) return -2;
    std::wstring log_dir;
    if (!command_line_.GetValue(L"log_dir", &log_dir)) log_dir = Utils::GetTempDirPath(L"");
    SetLogTag(L"install");
    SetLogEncodeDisabled(true);
    InitLog(log_dir, L"installer", false);
    LogInfo(L"CmdLine:%s", raw_command_line_.c_str());
    if (!_InitLanguage(110)) return -3;
    if (!_InitUISkin()) return -4;

    std::wstring script;
    if (command_line_.GetValue(L"scripted_install", &script)) {
      const bool succeed = script != L"fail";
      const std::wstring hold = command_line_.GetString(L"scripted_hold");
      CDownloadWindow::SetInstallRoutineForTesting(
          [succeed, hold](InstallOptions options, ProgressCallback callback) {
            return ScriptedInstall(options, succeed, hold, callback);
          });
    }
    const HHOOK refusal = command_line_.Has(L"refuse_window_creation")
                              ? SetWindowsHookExW(WH_CBT, RefuseWindowCreation, nullptr, GetCurrentThreadId())
                              : nullptr;
    const int result = _RunInstallUI();
    if (refusal) UnhookWindowsHookEx(refusal);
    return result;
  }

 protected:
  void _OnInstallWindowCreated(CDownloadWindow* window) override {
    std::wstring paint_event;
    if (!command_line_.GetValue(L"paint_event", &paint_event)) return;
    window->GetPaintManager().SetPaintObserver([paint_event](int count) {
      if (count != 1) return;
      HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, paint_event.c_str());
      if (event) {
        SetEvent(event);
        CloseHandle(event);
      }
    });
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  return RunOrvelProgram<CWindowHostApp>(command_line, true);
}
