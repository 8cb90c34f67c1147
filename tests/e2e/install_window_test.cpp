// The real installer's windowed installation on the display: the loopback services on
// port 443 (version, packages, monitoring), the install window clicked through xdotool,
// the installation it leaves, and screenshots of start, progress and end in each
// language (kept under ORVEL_E2E_ARTIFACTS). Also the windowed start road's switches.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"
#include "tests/e2e/installer_events.h"
#include "tests/servers/test_server.h"

namespace {

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);
const wchar_t kWindowClass[] = L"OrvelInstallWindow";
const wchar_t kBoxClass[] = L"DuiMessageBox";
// The install window at 100 percent: a 78-pixel frame (39 left, 27 top) around the
// 640 x 400 content of the collapsed start page and of the progress page.
constexpr int kFrameLeft = 39;
constexpr int kFrameTop = 27;
constexpr int kWidth = 718;
constexpr int kHeight = 478;
// The start button's middle and the progress bar's row, in window pixels.
constexpr int kStartX = kFrameLeft + 280;
constexpr int kStartY = kFrameTop + 283;
constexpr int kBarY = kFrameTop + 400 - 16 - 36 + 3;

int BarX(double fraction) { return kFrameLeft + 16 + static_cast<int>(608 * fraction); }
// The close prompt at 100 percent: the middle of its "Exit" button, the left one, from the
// box's left and bottom edges (a long title makes the box taller above its buttons).
constexpr int kExitX = 39 + 16 + 57;
constexpr int kExitFromBottom = 51 + 16 + 18;

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// The work folders of elevated installer runs that no run holds any more: each run holds
// its own, sharing no delete, until it removes it; a run that ended without removing it
// leaves one nobody holds.
std::vector<std::wstring> UnheldRunWorkFolders() {
  const std::wstring root = Utils::GetSystemTempRoot();
  std::vector<std::wstring> unheld;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Utils::JoinPath(root, L"orvel-run-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return unheld;
  do {
    const std::wstring path = Utils::JoinPath(root, data.cFileName);
    CScopedKernelHandle folder(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.valid()) unheld.push_back(path);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return unheld;
}

HWND FindWindowOf(DWORD pid, const wchar_t* class_name) {
  const std::vector<HWND> windows = e2e::VisibleWindowsOf(pid, class_name);
  return windows.empty() ? nullptr : windows.front();
}

// The window once it is shown at the given size, or null.
HWND WaitForWindow(DWORD pid, const wchar_t* class_name, int width, DWORD timeout_ms) {
  HWND found = nullptr;
  e2e::WaitUntil(
      [&] {
        found = FindWindowOf(pid, class_name);
        RECT rc = {};
        return found && GetWindowRect(found, &rc) && (width == 0 || rc.right - rc.left == width);
      },
      timeout_ms);
  return found;
}

std::string LogOf(const std::wstring& log_dir) {
  std::string text;
  Utils::ReadFileToString(Utils::JoinPath(log_dir, L"Mivo-installer.log"), &text);
  return text;
}

bool WaitForLog(const std::wstring& log_dir, const std::string& line, DWORD timeout_ms) {
  return e2e::WaitUntil([&] { return LogOf(log_dir).find(line) != std::string::npos; }, timeout_ms);
}

// Removes what an installation for the current user leaves outside its folder.
void RemoveUserInstallation() {
  DeleteFileW(ProjUtils::GetDesktopShortcutPath(L"Mivo", 1).c_str());
  DeleteFileW(ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1).c_str());
  Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(L"Mivo"));
  Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
}

class InstallWindowTest : public ::testing::Test {
 protected:
  InstallWindowTest() : installer_(TestPathFromEnv(L"ORVEL_INSTALLER")), server_(scratch_.Join(L"server"), 443) {}

  // The Linux shell beside Wine; its output.
  std::string Shell(const std::string& command, DWORD timeout_ms = 60000) {
    return e2e::RunLinuxShell(command, scratch_.Join(L"shell\\out.txt"), timeout_ms);
  }

  void Click(HWND window, int x, int y) {
    RECT rc = {};
    GetWindowRect(window, &rc);
    Shell("xdotool mousemove " + std::to_string(rc.left + x) + " " + std::to_string(rc.top + y) + " click 1");
  }

  // A PNG of the window's rectangle on the screen.
  std::string Screenshot(HWND window, const std::wstring& path) {
    RECT rc = {};
    GetWindowRect(window, &rc);
    Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
    const std::string linux_path = e2e::LinuxPath(path);
    Shell("import -window root -crop " + std::to_string(rc.right - rc.left) + "x" + std::to_string(rc.bottom - rc.top) +
          "+" + std::to_string(rc.left) + "+" + std::to_string(rc.top) + " +repage '" + linux_path + "'");
    return linux_path;
  }

  // Screenshots of the window until ready(png) holds, within a bound: a window is painted
  // some time after it shows. The last one either way.
  std::string ScreenshotUntil(HWND window, const std::wstring& path, const std::function<bool(const std::string&)>& ready) {
    std::string png;
    e2e::WaitUntil([&] { return ready(png = Screenshot(window, path)); }, 60000);
    return png;
  }

  // The red, green and blue of one pixel of a PNG, as 0xRRGGBB; -1 when unreadable.
  int Pixel(const std::string& png, int x, int y) {
    const std::string out = Shell("convert '" + png + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " -depth 8 txt:- | tail -n 1");
    const size_t hash = out.find('#');
    if (hash == std::string::npos) return -1;
    return static_cast<int>(strtol(out.substr(hash + 1, 6).c_str(), nullptr, 16));
  }

  std::wstring ArtifactPath(const std::wstring& name) {
    std::wstring dir = TestPathFromEnv(L"ORVEL_E2E_ARTIFACTS");
    if (dir.empty()) dir = scratch_.Join(L"artifacts");
    return Utils::JoinPath(dir, name);
  }

  // The version service answers with the stand-in application 1.0.0, served slowly
  // enough that the progress page shows for a few seconds (about seconds in all); rule is
  // one more scenario rule.
  void ServePackage(int seconds = 4, const std::string& rule = "") {
    ASSERT_TRUE(server_.Start(L""));
    const std::wstring package = Utils::JoinPath(kPackages, L"1.0.0.7z");
    std::string index;
    ASSERT_TRUE(Utils::ReadFileToString(Utils::JoinPath(kPackages, L"packages.json"), &index));
    const size_t at = index.find("\"1.0.0.7z\"");
    ASSERT_NE(std::string::npos, at);
    const size_t begin = index.find('"', index.find(':', at)) + 1;
    const std::string md5 = index.substr(begin, index.find('"', begin) - begin);
    ASSERT_EQ(32u, md5.size()) << index;
    ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"package_root"), CTestServer::UnixPath(kPackages), false), 1);
    ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"version.json"),
                                       R"({"code": 0, "msg": "ok", "data": {"version": "1.0.0", )"
                                       R"("package_url": "https://localhost/packages/1.0.0.7z", "package_md5": ")" +
                                           md5 + R"("}})",
                                       false),
              1);
    const int64_t size = e2e::FileSize(package);
    ASSERT_GT(size, 0);
    ASSERT_TRUE(server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "bytes_per_second": )" +
                                    std::to_string(std::max<int64_t>(size / seconds, 1024)) + "}" +
                                    (rule.empty() ? "" : ", " + rule) + "]}"));
  }

  // Captures the window's rectangle over and over in the background until stopped, so
  // that the progress page and its last state before the process ends are caught.
  void StartFrames(HWND window, const std::wstring& dir) {
    RECT rc = {};
    GetWindowRect(window, &rc);
    Utils::EnsureDirectory(dir, false);
    const std::string d = e2e::LinuxPath(dir);
    const std::string script =
        "end=$(( $(date +%s) + 240 )); i=1000\n"
        "while [ ! -e '" + d + "/stop' ] && [ $(date +%s) -lt $end ]; do\n"
        "  import -window root -crop " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
        std::to_string(rc.left) + "+" + std::to_string(rc.top) + " +repage '" + d + "/frame_'$i.png; i=$((i+1))\n"
        "done\ntouch '" + d + "/frames.done'\n";
    ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(dir, L"frames.sh"), script));
    frames_.reset(new e2e::CProgram);
    ASSERT_TRUE(frames_->Start(Utils::GetSystem32Path(L"start.exe"),
                               L"/unix /bin/sh \"" + Utils::Utf8ToWide(d) + L"/frames.sh\""));
  }

  // Stops the capture; the frames that show the window, each with the fill of the bar
  // at 5, 50 and 95 percent (a filled bar is blue to teal, an empty one nearly white).
  struct Frame {
    std::string path;
    bool filled[3];
  };
  std::vector<Frame> StopFrames(const std::wstring& dir) {
    e2e::WriteTextFile(Utils::JoinPath(dir, L"stop"), "");
    e2e::WaitUntil([&] { return e2e::PathExists(Utils::JoinPath(dir, L"frames.done")); }, 30000);
    const std::string d = e2e::LinuxPath(dir);
    // The darkest channel beside the bar (white while the window is there) and the red
    // of the bar at three places, read in one pass over each frame.
    const std::string y = std::to_string(kBarY);
    const std::string beside = "p{" + std::to_string(kFrameLeft + 8) + "," + y + "}";
    std::string probe = "%[fx:int(255*min(" + beside + ".r,min(" + beside + ".g," + beside + ".b)))]";
    for (double fraction : {0.05, 0.5, 0.95}) {
      probe += " %[fx:int(255*p{" + std::to_string(BarX(fraction)) + "," + y + "}.r)]";
    }
    const std::string out = Shell("for f in '" + d + "'/frame_*.png; do printf '%s ' \"$f\"; convert \"$f\" -format '" +
                                      probe + "\\n' info:; done",
                                  180000);
    std::vector<Frame> frames;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      char path[1024] = {};
      int beside = 0;
      int red[3] = {255, 255, 255};
      if (sscanf(out.substr(start, end - start).c_str(), "%1023s %d %d %d %d", path, &beside, &red[0], &red[1],
                 &red[2]) != 5 ||
          beside < 200) {
        continue;
      }
      frames.push_back(Frame{path, {red[0] < 160, red[1] < 160, red[2] < 160}});
    }
    return frames;
  }

  CTestScratchDir scratch_;
  std::wstring installer_;
  CTestServer server_;
  std::unique_ptr<e2e::CProgram> frames_;
};

TEST_F(InstallWindowTest, InstallNowInstallsTheApplicationInEachLanguage) {
  // Every batch of events answered 0.3 s after it came: the last one, install_success, is
  // still on the wire when the window's end comes.
  ServePackage(4, R"({"path": "pc_log", "delay_ms": 300})");
  for (const wchar_t* lang : {L"en", L"jp", L"cn"}) {
    SCOPED_TRACE(Utils::WideToUtf8(lang));
    const std::wstring log_dir = scratch_.Join(std::wstring(L"log_") + lang);
    const std::wstring chosen = scratch_.Join(std::wstring(L"target_") + lang);
    ASSERT_TRUE(Utils::EnsureDirectory(chosen, false));
    CInstallationLayout layout(Utils::JoinPath(chosen, L"Mivo"));
    RemoveUserInstallation();

    const std::vector<std::wstring> unheld_before = UnheldRunWorkFolders();
    // Events an earlier run kept would go with this one's.
    Utils::DeleteDirectory(e2e::InstallerSdkWorkDir(), false);
    const size_t arrived_before = e2e::ArrivedEvents(server_).size();
    e2e::CProgram installer;
    ASSERT_TRUE(installer.Start(installer_, std::wstring(L"--lang=") + lang +
                                                L" --scale=100 --ignore_signature=1 --disallow_encode_log --log_dir=" +
                                                Quoted(log_dir) + L" --target_dir=" + Quoted(chosen)));
    HWND window = WaitForWindow(installer.pid(), kWindowClass, kWidth, 60000);
    ASSERT_TRUE(window) << LogOf(log_dir);
    ASSERT_TRUE(WaitForLog(log_dir, "CheckIsInstallerRunning OK", 30000)) << LogOf(log_dir);
    // The last start check found no running copy of the product, so it shows no box.
    ASSERT_TRUE(WaitForLog(log_dir, "InstallUtils::Install, find process finish", 30000)) << LogOf(log_dir);
    ASSERT_EQ(std::string::npos, LogOf(log_dir).find(" running pid=")) << LogOf(log_dir);
    Shell("xdotool mousemove 0 0");  // no hover colour from an earlier click
    // Above the button's text.
    const auto button_at = [&](const std::string& png) { return Pixel(png, kStartX, kStartY - 12); };
    const auto blue = [](int rgb) { return rgb >= 0 && (rgb >> 16) < 0x50 && (rgb & 0xFF) > 0xE0; };
    const std::string start = ScreenshotUntil(window, ArtifactPath(std::wstring(L"start_") + lang + L".png"),
                                              [&](const std::string& png) { return blue(button_at(png)); });
    const int button = button_at(start);
    EXPECT_TRUE(blue(button)) << std::hex << button << " at the install button";

    Click(window, kStartX, kStartY);
    ASSERT_TRUE(WaitForLog(log_dir, "CDownloadWindow::_StartInstallThread install to", 30000)) << LogOf(log_dir);
    const std::wstring frames_dir = scratch_.Join(std::wstring(L"frames_") + lang);
    StartFrames(window, frames_dir);

    int exit_code = -1;
    ASSERT_TRUE(installer.Wait(180000, &exit_code)) << LogOf(log_dir);
    EXPECT_EQ(0, exit_code);
    // The window's end released the monitoring client first: the last stage is answered
    // before the process went, not cut on the wire.
    EXPECT_TRUE(e2e::LastEventAnsweredOrKept(server_, "install_stage=install_success", arrived_before));
    // The windowed road ends its process from the window: its work folder goes with it.
    for (const std::wstring& left : UnheldRunWorkFolders()) {
      EXPECT_NE(unheld_before.end(), std::find(unheld_before.begin(), unheld_before.end(), left))
          << Utils::WideToUtf8(left) << " left by the run";
    }
    const std::vector<Frame> frames = StopFrames(frames_dir);
    // The progress page part-way, and the last frame that still shows the window.
    const auto progress = std::find_if(frames.begin(), frames.end(),
                                       [](const Frame& f) { return f.filled[0] && !f.filled[2]; });
    const auto last = std::find_if(frames.rbegin(), frames.rend(), [](const Frame& f) { return f.filled[0]; });
    ASSERT_NE(frames.end(), progress) << frames.size() << " frames, none part-way";
    ASSERT_NE(frames.rend(), last);
    EXPECT_TRUE(last->filled[1]) << "the last frame shows the bar past half: " << last->path;
    for (const auto& shot : {std::make_pair(progress->path, L"progress_"), std::make_pair(last->path, L"end_")}) {
      Shell("cp '" + shot.first + "' '" + e2e::LinuxPath(ArtifactPath(shot.second + std::wstring(lang) + L".png")) +
            "'");
    }

    const std::string log = LogOf(log_dir);
    for (const char* line : {"CInstallApp::_InitUISkin", "CApplication::_RunInstallUI", "ignore signatures",
                             "CDownloadWindow::_OnInstallSuccess, launch", "_LaunchAgentAndQuit, launch"}) {
      EXPECT_NE(std::string::npos, log.find(line)) << line;
    }
    EXPECT_TRUE(layout.Exists(L"Mivo.exe"));
    EXPECT_TRUE(layout.Exists(L"uninstall.exe"));
    EXPECT_TRUE(layout.Exists(L"icon.ico"));
    EXPECT_EQ("app", layout.ReadLauncherIni());
    EXPECT_TRUE(layout.Exists(L"app\\Mivo.exe"));
    std::string app_text;
    Utils::ReadFileToString(layout.Path(L"app\\resources\\app.txt"), &app_text);
    EXPECT_EQ("Mivo 1.0.0\n", app_text);
    EXPECT_EQ(layout.install_dir(), Utils::EnsureTrailingBackslash(e2e::RegistryString(
                                        HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(L"Mivo"), L"InstallDir")));
    EXPECT_TRUE(e2e::RegistryKeyExists(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(L"Mivo")));
    EXPECT_TRUE(e2e::PathExists(ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1)));
    RemoveUserInstallation();
  }
  // The window's first stage reached the monitoring service.
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        for (const CRecordedRequest& request : server_.Requests("/monitor_pc/collect/api/pc_log")) {
          if (request.decoded.find("launch_downloader") != std::string::npos) return true;
        }
        return false;
      },
      30000));
}

// Closed during the download, the installer ends with its last event, install_canceled,
// answered before the end though the monitoring service answers slowly: the window goes
// from the screen, the monitoring client is released, then the process ends.
TEST_F(InstallWindowTest, ClosedDuringTheDownloadItsCancelIsAnsweredBeforeItEnds) {
  // A download of a minute or more; every batch of events answered 0.7 s after it came, so
  // that the last one is still on the wire when the end comes, 0.2 s after the exit.
  ServePackage(60, R"({"path": "pc_log", "delay_ms": 700})");
  Utils::DeleteDirectory(e2e::InstallerSdkWorkDir(), false);
  const std::wstring log_dir = scratch_.Join(L"log_cancel");
  const std::wstring chosen = scratch_.Join(L"target_cancel");
  ASSERT_TRUE(Utils::EnsureDirectory(chosen, false));
  RemoveUserInstallation();
  e2e::CProgram installer;
  ASSERT_TRUE(installer.Start(installer_, L"--lang=en --scale=100 --ignore_signature=1 --disallow_encode_log --log_dir=" +
                                              Quoted(log_dir) + L" --target_dir=" + Quoted(chosen)));
  HWND window = WaitForWindow(installer.pid(), kWindowClass, kWidth, 60000);
  ASSERT_TRUE(window) << LogOf(log_dir);
  ASSERT_TRUE(WaitForLog(log_dir, "InstallUtils::Install, find process finish", 30000)) << LogOf(log_dir);
  Click(window, kStartX, kStartY);
  // The download is under way once its stage is answered, and every batch before it too.
  const auto arrived = [&](const std::string& event) {
    const std::vector<std::string> events = e2e::ArrivedEvents(server_);
    return std::count(events.begin(), events.end(), event);
  };
  ASSERT_TRUE(e2e::WaitUntil([&] { return arrived("install_stage=download_package") > 0; }, 60000))
      << LogOf(log_dir);

  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND box = WaitForWindow(installer.pid(), kBoxClass, 0, 30000);
  ASSERT_TRUE(box) << LogOf(log_dir);
  RECT rc = {};
  ASSERT_TRUE(e2e::WaitUntil([&] { return GetWindowRect(box, &rc) && IsWindowVisible(box); }, 30000));
  Click(box, kExitX, rc.bottom - rc.top - kExitFromBottom);
  // The window leaves the screen while the release waits for the answer on the wire.
  bool hidden_while_running = false;
  e2e::WaitUntil(
      [&] {
        if (IsWindowVisible(window)) return !installer.Running();
        hidden_while_running = installer.Running();
        return true;
      },
      30000);
  int exit_code = -1;
  ASSERT_TRUE(installer.Wait(60000, &exit_code)) << LogOf(log_dir);
  EXPECT_EQ(0, exit_code);
  EXPECT_NE(std::string::npos, LogOf(log_dir).find("CMessageBoxV2::ShowModal, type=0, result=1")) << "not exit";
  EXPECT_TRUE(hidden_while_running) << "the window stayed on the screen until the process ended";
  EXPECT_TRUE(e2e::LastEventAnsweredOrKept(server_, "install_stage=install_canceled"));
  EXPECT_EQ(0, arrived("install_stage=install_success"));
}

// A window layout that cannot be loaded ends the installer in the window kit, after its
// box, with code 1: that end too releases the monitoring client first, so the first event,
// on the wire when the box is answered, is answered before the end, not cut.
TEST_F(InstallWindowTest, AnEndInTheWindowKitReleasesTheMonitoringClientFirst) {
  ASSERT_TRUE(server_.Start(L"monitor,monitor_settings"));
  ASSERT_TRUE(server_.SetScenario(R"({"rules": [{"path": "pc_log", "delay_ms": 1500}]})"));
  Utils::DeleteDirectory(e2e::InstallerSdkWorkDir(), false);
  const std::wstring skin = scratch_.Join(L"skin_without_layouts");
  ASSERT_TRUE(Utils::EnsureDirectory(skin, false));
  const std::wstring log_dir = scratch_.Join(L"log_kit");
  e2e::CProgram installer;
  ASSERT_TRUE(installer.Start(installer_, L"--lang=en --ignore_signature=1 --disallow_encode_log --log_dir=" +
                                              Quoted(log_dir) + L" --skin_dir=" + Quoted(skin)));
  const HWND box = e2e::WaitForMessageBox(installer.pid(), 60000);
  ASSERT_TRUE(box) << LogOf(log_dir);
  // Pressed once the event's batch has come and is waiting for its answer.
  ASSERT_TRUE(e2e::WaitUntil([&] { return !server_.Requests("/monitor_pc/collect/api/pc_log").empty(); }, 60000));
  EXPECT_TRUE(e2e::PressButton(box, IDOK));
  int exit_code = -1;
  ASSERT_TRUE(installer.Wait(60000, &exit_code)) << LogOf(log_dir);
  EXPECT_EQ(1, exit_code);
  EXPECT_NE(std::string::npos, LogOf(log_dir).find("CSkinWindow::OnCreate, layout")) << LogOf(log_dir);
  EXPECT_TRUE(e2e::LastEventAnsweredOrKept(server_, "downloader_version=1.33.7"));
}

TEST_F(InstallWindowTest, ASecondInstallerFindsTheFirstThroughTheMutexAndEnds) {
  const std::wstring first_log = scratch_.Join(L"first");
  const std::wstring second_log = scratch_.Join(L"second");
  const std::wstring common = L" --lang=en --ignore_signature=1 --disallow_encode_log --log_dir=";
  e2e::CProgram first;
  ASSERT_TRUE(first.Start(installer_, common + Quoted(first_log)));
  ASSERT_TRUE(WaitForWindow(first.pid(), kWindowClass, 0, 60000)) << LogOf(first_log);
  ASSERT_TRUE(WaitForLog(first_log, "CheckIsInstallerRunning OK", 30000)) << LogOf(first_log);

  e2e::CProgram second;
  ASSERT_TRUE(second.Start(installer_, common + Quoted(second_log)));
  // Where the first one's window cannot be found from its mutex, the second shows the
  // already-installing note; closing it ends the second installer.
  e2e::WaitUntil(
      [&] {
        if (HWND note = FindWindowOf(second.pid(), kBoxClass)) PostMessageW(note, WM_CLOSE, 0, 0);
        return LogOf(second_log).find("CheckIsInstallerRunning terminate self") != std::string::npos;
      },
      60000);
  int exit_code = -1;
  ASSERT_TRUE(second.Wait(30000, &exit_code)) << LogOf(second_log);
  EXPECT_EQ(0, exit_code);
  const std::string log = LogOf(second_log);
  EXPECT_NE(std::string::npos, log.find("CheckIsInstallerRunning start"));
  EXPECT_TRUE(log.find("CheckIsInstallerRunning find wnd:") != std::string::npos ||
              log.find("CheckIsInstallerRunning ShowRunningPropmtUI") != std::string::npos)
      << log;
  EXPECT_EQ(std::string::npos, log.find("CheckIsInstallerRunning OK"));
  EXPECT_FALSE(first.Wait(0)) << "the first installer keeps its window";
}

// The windowed start road's switches: which lines the log shows (and does not), whether
// the window comes up, and the exit code where the road ends before it.
TEST_F(InstallWindowTest, SwitchesOfTheWindowedStartRoad) {
  const struct {
    const wchar_t* program;
    std::wstring arguments;
    int exit_code;  // 1: the window shows (the run is ended by the test)
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {L"ORVEL_INSTALLER", L"--command=Pack --ignore_signature=1", 1,
       {"CApplication::_RunInstallUI", "CInstallApp::_InitUISkin, SetDPIAwareness=", "ignore signatures"},
       {"CApplication::_RunPackZip", "RunInstallUI ver:"}},
      {L"ORVEL_INSTALLER", L"--scale=150 --dpi=120dpi --dpiaware=no --ignore_signature=no", 1,
       {"CInstallApp::_InitUISkin, dpi=120", "CInstallApp::_InitUISkin, scale=150", "ignore signatures"},
       {"SetDPIAwareness"}},
      {L"ORVEL_INSTALLER", L"--scale=0 --dpi=x", 1,
       {"CInstallApp::_InitUISkin, dpi=0", "RunInstallUI ver:1.33.7, ignore_signature:0"},
       {"CInstallApp::_InitUISkin, scale="}},
      // The unsigned test build fails the check of its own signature.
      {L"ORVEL_INSTALLER", L"--scale=1000 --ignore_signature=0", 1,
       {"signatures error"},
       {"CInstallApp::_InitUISkin, scale=", "ignore signatures", "RunInstallUI ver:"}},
      {L"ORVEL_INSTALLER_NOSKIN", L"--ignore_signature=1", -4,
       {"[ERRO]", "CInstallWindow::_InitUISkin, load skin zip failed, error="},
       {"CApplication::_RunInstallUI"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.program) + L" " + c.arguments));
    const std::wstring log_dir = scratch_.Join(L"log" + std::to_wstring(index++));
    e2e::CProgram program;
    ASSERT_TRUE(program.Start(TestPathFromEnv(c.program),
                              L"--lang=en --disallow_encode_log --log_dir=" + Quoted(log_dir) + L" " + c.arguments));
    if (c.exit_code == 1) {
      EXPECT_TRUE(WaitForWindow(program.pid(), kWindowClass, 0, 60000)) << LogOf(log_dir);
      // The start checks run once the window is up; the last of them logs this.
      e2e::WaitUntil([&] { return FindWindowOf(program.pid(), kBoxClass) ||
                                  LogOf(log_dir).find("find process finish") != std::string::npos; },
                     30000);
    } else {
      int exit_code = 0;
      ASSERT_TRUE(program.Wait(60000, &exit_code));
      EXPECT_EQ(c.exit_code, exit_code);
    }
    const std::string log = LogOf(log_dir);
    for (const char* line : c.present) EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    for (const char* line : c.absent) EXPECT_EQ(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

}  // namespace
