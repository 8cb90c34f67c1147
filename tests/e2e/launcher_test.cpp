// The launcher as the shortcuts, the installer and the update task run it, on an
// installation laid out by hand: a starting state, one command line, the state after it.
// The stand-in application appends each start to a launch log (ORVEL_APP_LAUNCH_LOG).
#include <windows.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/base64.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "framework/text/time_utils.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"

namespace {

struct AppStart {
  std::string version;
  std::wstring exe;
  std::wstring command_line;
};

// The starts recorded in the launch log, oldest first.
std::vector<AppStart> ReadStarts(const std::wstring& log) {
  std::string bytes;
  Utils::ReadFileToString(log, &bytes);
  std::vector<AppStart> starts;
  size_t begin = 0;
  for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    std::unique_ptr<cJSON, void (*)(cJSON*)> line(cJSON_Parse(bytes.substr(begin, end - begin).c_str()),
                                                 cJSON_Delete);
    if (!line) continue;
    AppStart start;
    start.version = cJSON_GetStringValue(cJSON_GetObjectItem(line.get(), "version"));
    start.exe = Utils::Utf8ToWide(cJSON_GetStringValue(cJSON_GetObjectItem(line.get(), "exe")));
    start.command_line =
        Utils::Utf8ToWide(cJSON_GetStringValue(cJSON_GetObjectItem(line.get(), "command_line")));
    starts.push_back(start);
  }
  return starts;
}

// Runs a program to its end (bounded) and gives its exit code; -1000 when it did not end.
// It runs in the given folder, by default its own, so that a path it wrongly takes as
// relative stays there.
int RunToEnd(const std::wstring& program, const std::wstring& arguments,
             const std::wstring& directory = std::wstring()) {
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      (directory.empty() ? Utils::GetDirectoryPart(program) : directory).c_str(),
                      &startup, &info)) {
    ADD_FAILURE() << "cannot start " << Utils::WideToUtf8(program) << ", error=" << GetLastError();
    return -1000;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    ADD_FAILURE() << "still running after 60 s";
    return -1000;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

class LauncherStory : public ::testing::Test {
 protected:
  LauncherStory()
      : launch_log_(scratch_.Join(L"launches.log")),
        log_env_(L"ORVEL_APP_LAUNCH_LOG", launch_log_),
        layout_(scratch_.Join(L"Mivo")),
        data_dir_(Utils::GetLocalAppDataPath(L"Mivo\\User Data\\")) {}

  void SetUp() override {
    ASSERT_FALSE(app_1_.empty()) << "ORVEL_STAND_IN_APP_DIR is not set";
    DeleteFileW(UpdateMarker().c_str());
  }
  void TearDown() override { DeleteFileW(UpdateMarker().c_str()); }

  std::wstring UpdateMarker() const { return data_dir_ + L"update\\update.task"; }
  std::wstring LogPath() const { return data_dir_ + L"sdk_storage\\log\\Mivo-launcher.log"; }
  std::wstring Launcher() const { return layout_.Path(L"Mivo.exe"); }

  // The launcher hands its command line on; the stand-in records its start and ends.
  int Launch(const std::wstring& arguments) { return RunToEnd(Launcher(), L"--no-window " + arguments); }

  // The launcher does not wait for the application; its record comes a little later.
  std::vector<AppStart> WaitForStarts(size_t count) {
    std::vector<AppStart> starts;
    for (int i = 0; i < 200 && (starts = ReadStarts(launch_log_)).size() < count; ++i) Sleep(50);
    return starts;
  }

  std::string UpdateReport() const {
    std::string bytes;
    Utils::ReadFileToString(data_dir_ + L"update\\update_report.json", &bytes);
    return bytes;
  }

  CTestScratchDir scratch_;
  std::wstring launch_log_;
  CScopedEnvVar log_env_;
  CInstallationLayout layout_;
  std::wstring data_dir_;
  const std::wstring app_dir_ = TestPathFromEnv(L"ORVEL_STAND_IN_APP_DIR");
  const std::wstring app_1_ = app_dir_.empty() ? L"" : Utils::JoinPath(app_dir_, L"1.0.0\\Mivo.exe");
  const std::wstring app_2_ = app_dir_.empty() ? L"" : Utils::JoinPath(app_dir_, L"2.0.0\\Mivo.exe");
};

TEST_F(LauncherStory, StartsTheNewestVersionFromAppAndTidiesUp) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"1.0.0", app_1_));
  ASSERT_TRUE(layout_.AddVersionDir(L"2.0.0", app_2_));
  ASSERT_TRUE(layout_.AddVersionDir(L"0.9.todelete-1700000000", app_1_));
  ASSERT_TRUE(Utils::EnsureDirectory(layout_.Path(L"empty"), false));
  const std::wstring dropped = scratch_.Join(L"dropped folder");
  ASSERT_TRUE(Utils::EnsureDirectory(dropped, false));

  const int64_t log_size = std::max<int64_t>(0, e2e::FileSize(LogPath()));
  const int64_t before_ms = Utils::GetCurrentTimeMs();
  EXPECT_EQ(0, Launch(L"\"" + dropped + L"\" --token=secret123"));

  const std::vector<AppStart> starts = WaitForStarts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ("2.0.0", starts[0].version);
  EXPECT_EQ(0, _wcsicmp(layout_.Path(L"app\\Mivo.exe").c_str(), starts[0].exe.c_str()));
  // The launcher's own command line, unchanged, then the time it started.
  const std::wstring& line = starts[0].command_line;
  EXPECT_NE(std::wstring::npos, line.find(L"--no-window \"" + dropped + L"\" --token=secret123 "));
  const size_t at = line.find(L" --start_time=");
  ASSERT_NE(std::wstring::npos, at);
  const int64_t start_ms = _wtoi64(line.c_str() + at + 14);
  EXPECT_GE(start_ms, before_ms);
  EXPECT_LE(start_ms, Utils::GetCurrentTimeMs());

  EXPECT_EQ("app", layout_.ReadLauncherIni());
  EXPECT_TRUE(layout_.Exists(L"app\\Mivo.exe"));
  for (const wchar_t* gone : {L"1.0.0", L"2.0.0", L"0.9.todelete-1700000000", L"empty"}) {
    EXPECT_FALSE(layout_.Exists(gone)) << Utils::WideToUtf8(gone);
  }
  // The dropped folder is reported, with the time it was found at, before the start; the
  // token reaches the application but not the log.
  const std::string report = UpdateReport();
  const size_t dropped_at = report.rfind("\"update_launcher_drag_file\"");
  ASSERT_NE(std::string::npos, dropped_at) << report;
  EXPECT_NE(std::string::npos, report.find("\"extra1_val\":\"dir\"", dropped_at));
  const size_t time_at = report.find("\"timestamp\":", dropped_at);
  ASSERT_NE(std::string::npos, time_at);
  EXPECT_LE(std::llround(strtod(report.c_str() + time_at + 12, nullptr) * 1000), start_ms) << report;
  std::string log;
  Utils::ReadFileToString(LogPath(), &log);
  log.erase(0, static_cast<size_t>(log_size));
  EXPECT_EQ(std::string::npos, log.find("secret123"));
  // The words from the first to the last path are enciphered in the log.
  EXPECT_NE(std::string::npos, log.find("[launcher] Launch app "));
  EXPECT_NE(std::string::npos, log.find(" * --start_time="));
  // Lines of the way to the start are written after it, yet in their order, before the
  // upkeep's, each with the time it was logged at: no earlier than the line before, and
  // on its side of the start time the launcher hands on (taken before it looks for the
  // executable).
  const struct {
    const char* text;
    int side;  // -1 logged before the start time was taken, else after it
  } lines[] = {
      {"------------ Log start -------------", -1},   {"CmdLine size is 1", -1},
      {"CLauncherApp::_LaunchExe, found exe ", 1},     {"Launch app ", 1},
      {"Write 'app' to Mivo.ini", 1},                  {"Delete electron directory except app", 1},
  };
  const std::string start_text = Utils::WideToUtf8(Utils::FormatTime(start_ms, true, true));
  size_t at_line = 0;
  std::string last_time;
  for (const auto& l : lines) {
    const size_t next = log.find(l.text, at_line);
    EXPECT_NE(std::string::npos, next) << l.text;
    if (next == std::string::npos) continue;
    at_line = next;
    const size_t line_begin = log.rfind("\r\n", next);
    const std::string time = log.substr(line_begin == std::string::npos ? 0 : line_begin + 2, start_text.size());
    EXPECT_LE(last_time, time) << l.text;
    last_time = time;
    if (l.side < 0) {
      EXPECT_GE(start_text, time) << l.text;
    } else {
      EXPECT_LE(start_text, time) << l.text;
    }
  }

  // The next start finds app through the ini and changes nothing.
  EXPECT_EQ(0, Launch(L""));
  ASSERT_EQ(2u, WaitForStarts(2).size());
  EXPECT_EQ("app", layout_.ReadLauncherIni());
}

TEST_F(LauncherStory, WhileAnUpdateIsPendingOldDirectoriesStay) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_1_));
  ASSERT_TRUE(layout_.AddVersionDir(L"2.0.0", app_2_));
  ASSERT_TRUE(layout_.WriteLauncherIni(L"2.0.0"));
  ASSERT_TRUE(Utils::EnsureDirectory(data_dir_ + L"update", false));
  ASSERT_EQ(0, Utils::WriteStringToFile(UpdateMarker(), "", false));

  EXPECT_EQ(0, Launch(L""));

  // The ini's directory is switched into app; the app it replaced is moved aside and kept.
  const std::vector<AppStart> starts = WaitForStarts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ("2.0.0", starts[0].version);
  EXPECT_EQ("app", layout_.ReadLauncherIni());
  int aside = 0;
  Utils::ForEachFile(layout_.Path(L"app.todelete-*"), [&](const WIN32_FIND_DATAW&) {
    ++aside;
    return true;
  });
  EXPECT_EQ(1, aside);
}

// An update killed (or still running) mid-unpack left its tree marked torn under app and
// the installed version in the backup: the launcher starts that version where it is, and
// moves, writes and deletes nothing, so that the installer's next run still has it.
TEST_F(LauncherStory, AnUnfinishedUpdateStartsTheBackupInPlace) {
  const struct {
    const char* name;
    bool torn_has_main;
  } cases[] = {{"torn with its new program", true}, {"torn before its program", false}};
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::DeleteDirectory(layout_.Path(L"app"), false);
    ASSERT_TRUE(Utils::EnsureDirectory(layout_.Path(L"app"), false));
    if (c.torn_has_main) {
      ASSERT_TRUE(layout_.AddVersionDir(L"app", app_2_));
    }
    ASSERT_EQ(0, Utils::WriteStringToFile(layout_.Path(L"app\\.unpacking"), "", false));
    ASSERT_TRUE(layout_.AddVersionDir(L"app.todelete", app_1_));
    ASSERT_TRUE(layout_.AddVersionDir(L"app.todelete-1700000000", app_2_));
    ASSERT_TRUE(layout_.WriteLauncherIni(L"app"));

    EXPECT_EQ(0, Launch(L""));

    const std::vector<AppStart> starts = WaitForStarts(++started);
    ASSERT_EQ(started, starts.size());
    EXPECT_EQ("1.0.0", starts.back().version);
    EXPECT_EQ(0, _wcsicmp(layout_.Path(L"app.todelete\\Mivo.exe").c_str(), starts.back().exe.c_str()));
    EXPECT_EQ("app", layout_.ReadLauncherIni());
    EXPECT_TRUE(layout_.Exists(L"app\\.unpacking"));
    EXPECT_EQ(c.torn_has_main, layout_.Exists(L"app\\Mivo.exe"));
    EXPECT_TRUE(layout_.Exists(L"app.todelete\\Mivo.exe"));
    EXPECT_TRUE(layout_.Exists(L"app.todelete-1700000000\\Mivo.exe"));
  }
}

// Once no update is unfinished, the trees set aside go, with or without a main program.
TEST_F(LauncherStory, TreesSetAsideGoAfterTheStart) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_1_));
  ASSERT_TRUE(layout_.WriteLauncherIni(L"app"));
  ASSERT_TRUE(Utils::EnsureDirectory(layout_.Path(L"app.todelete-1700000000\\resources"), false));
  ASSERT_EQ(0, Utils::WriteStringToFile(layout_.Path(L"app.todelete-1700000000\\.unpacking"), "", false));
  ASSERT_EQ(1, Utils::WriteStringToFile(layout_.Path(L"app.todelete-1700000000\\resources\\a"), "x", false));
  ASSERT_TRUE(Utils::EnsureDirectory(layout_.Path(L"app.discarded"), false));
  ASSERT_EQ(1, Utils::WriteStringToFile(layout_.Path(L"app.discarded\\icon.ico"), "x", false));

  EXPECT_EQ(0, Launch(L""));

  ASSERT_EQ(1u, WaitForStarts(1).size());
  EXPECT_TRUE(layout_.Exists(L"app\\Mivo.exe"));
  EXPECT_FALSE(layout_.Exists(L"app.todelete-1700000000"));
  EXPECT_FALSE(layout_.Exists(L"app.discarded"));
}

TEST_F(LauncherStory, ManifestNamesTheExecutable) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_2_, L"MivoMain.exe", L"MivoMain.exe"));

  EXPECT_EQ(0, Launch(L""));

  const std::vector<AppStart> starts = WaitForStarts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(0, _wcsicmp(layout_.Path(L"app\\MivoMain.exe").c_str(), starts[0].exe.c_str()));
  EXPECT_FALSE(layout_.Exists(L"app\\Mivo.exe"));
}

TEST_F(LauncherStory, AYoungUpdateProgramHoldsTheStartBack) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_1_));
  const std::wstring update = layout_.Path(L"update.exe");
  ASSERT_TRUE(CopyFileW(TestPathFromEnv(L"ORVEL_PROCESS_HELPER").c_str(), update.c_str(), FALSE));
  std::wstring command_line = L"\"" + update + L"\" sleep 30000";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info));
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);

  EXPECT_EQ(-11, Launch(L""));
  // The installer's own start after an update skips the check. A start of the held-back
  // run, made before that run ended, would be recorded ahead of this one's.
  EXPECT_EQ(0, Launch(L"--update-launch-time="));
  const std::vector<AppStart> starts = WaitForStarts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_NE(std::wstring::npos, starts[0].command_line.find(L"--update-launch-time=")) << "the held-back run started it";

  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 10000);
}

TEST_F(LauncherStory, NothingToStart) {
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  // The uninstall shortcut's command, without an uninstaller.
  EXPECT_EQ(-1, RunToEnd(Launcher(), L"--command=run_uninstall"));
  // An uninstaller there is started and not waited for.
  CScopedEnvVar close_soon(L"ORVEL_APP_EXIT_AFTER_MS", L"200");
  ASSERT_TRUE(layout_.PutUninstaller(app_1_));
  EXPECT_EQ(0, RunToEnd(Launcher(), L"--command=run_uninstall"));
  const std::vector<AppStart> starts = WaitForStarts(1);
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(0, _wcsicmp(layout_.Path(L"uninstall.exe").c_str(), starts[0].exe.c_str()));
}

// Links in the install folder and the launcher ini are the user's to plant or write:
// whatever they lead to outside the installation is neither moved, nor started, nor
// deleted. The victims carry a main executable of another version, so a start from
// one shows in the launch log.
TEST_F(LauncherStory, NothingOutsideTheInstallationIsMovedStartedOrDeleted) {
  const struct {
    const char* name;
    std::vector<std::wstring> links;  // one victim each
    std::wstring ini;
  } cases[] = {
      {"old version folders are links", {L"1.0.0", L"0.9.todelete-1700000000"}, L""},
      {"launcher ini names a folder outside", {}, L"..\\outside\\tgt3"},
  };
  ASSERT_TRUE(layout_.PutLauncher(TestPathFromEnv(L"ORVEL_LAUNCHER")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_1_));
  size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<e2e::CVictimFolder>> victims;
    victims.push_back(std::make_unique<e2e::CVictimFolder>(scratch_.Join(L"outside\\tgt3"), app_2_));
    for (const std::wstring& link : c.links) {
      victims.push_back(std::make_unique<e2e::CVictimFolder>(scratch_.Join(L"outside\\" + link), app_2_));
      ASSERT_TRUE(e2e::MakeLink(layout_.Path(link), victims.back()->path()));
    }
    ASSERT_TRUE(layout_.WriteLauncherIni(c.ini.empty() ? L"app" : c.ini));

    EXPECT_EQ(0, Launch(L""));

    const std::vector<AppStart> starts = WaitForStarts(++started);
    ASSERT_EQ(started, starts.size());
    EXPECT_EQ("1.0.0", starts.back().version);
    EXPECT_EQ(0, _wcsicmp(layout_.Path(L"app\\Mivo.exe").c_str(), starts.back().exe.c_str()));
    EXPECT_EQ("app", layout_.ReadLauncherIni());
    for (const auto& victim : victims) EXPECT_EQ("", victim->Missing());
    for (const std::wstring& link : c.links) e2e::RemoveLink(layout_.Path(link));
  }
}

// The update task's runner, started directly: Wine cannot run a scheduled task. The
// launcher is signed by the test signer and trusts the test publisher; it runs only
// programs of the installation recorded machine-wide.
//
// The runner hands on only the switches of its run type (for run_install those of an
// installation), so the stand-in marks its starts with --install_mode=<marker> and ends by
// itself: ORVEL_APP_EXIT_AFTER_MS instead of --no-window.
class RunnerStory : public LauncherStory {
 protected:
  CScopedEnvVar exit_after_{L"ORVEL_APP_EXIT_AFTER_MS", L"0"};

  int RunUpdate(const std::wstring& program, const std::wstring& params,
                const std::wstring& directory = std::wstring(), const std::wstring& run_type = L"run_install") {
    return RunToEnd(Launcher(), L"--command=run_update --run-type=" + run_type + L" --run-exe=\"" + program +
                                    L"\" --run-params=\"" + Utils::Base64EncodeString(params) +
                                    L"\" --wait-time-ms=20000", directory);
  }
  std::wstring Signed(const wchar_t* name) const {
    return Utils::JoinPath(TestPathFromEnv(L"ORVEL_SIGNED_APPS"), name);
  }
  // Runs the signer's program from inside the installation once more, then expects the
  // starts recorded to be those of the markers and of this run, in order, each of that
  // program: a refused run's program, had it started, would show among them, ahead of
  // this run's.
  void ExpectOnlyStartsOf(std::vector<std::wstring> markers) {
    const std::wstring inside = layout_.Path(L"update.exe");
    ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
    ASSERT_TRUE(CopyFileW(Signed(L"app_signer.exe").c_str(), inside.c_str(), FALSE));
    markers.push_back(L"--install_mode=last");
    EXPECT_EQ(1, RunUpdate(inside, L"--install_mode=last"));
    const std::vector<AppStart> starts = WaitForStarts(markers.size());
    ASSERT_EQ(markers.size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      EXPECT_NE(std::wstring::npos, starts[i].command_line.find(markers[i])) << i;
      EXPECT_EQ(0, _wcsicmp(inside.c_str(), starts[i].exe.c_str())) << i;
    }
  }
};

TEST_F(RunnerStory, RunsOnlySignedProgramsOfTheMachineWideInstallation) {
  // The program of each case is put at <install dir>\update.exe, or at outside.exe beside
  // the install directory; the request names it as the case says.
  const std::wstring inside = layout_.Path(L"update.exe");
  const std::wstring outside = scratch_.Join(L"outside.exe");
  const std::wstring install_dir = layout_.install_dir();
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  const struct {
    const char* name;
    const wchar_t* launcher;
    const wchar_t* program;
    std::wstring put_at;
    std::wstring run_exe;
    std::wstring directory;
    int expected;
  } cases[] = {
      {"signer's program inside", L"launcher_signer.exe", L"app_signer.exe", inside, inside, L"", 1},
      {"publisher's program inside", L"launcher_signer.exe", L"app_publisher.exe", inside, inside, L"", 1},
      {"swapped for another signer's", L"launcher_signer.exe", L"app_other.exe", inside, inside, L"", -14},
      {"altered after signing", L"launcher_signer.exe", L"app_tampered.exe", inside, inside, L"", -13},
      {"unsigned pair", L"launcher_unsigned.exe", L"app_unsigned.exe", inside, inside, L"", -13},
      {"signed, outside the install directory", L"launcher_signer.exe", L"app_signer.exe", outside,
       outside, L"", -16},
      {"outside, through ..", L"launcher_signer.exe", L"app_signer.exe", outside,
       install_dir + L"..\\outside.exe", L"", -16},
      {"relative, from the install directory", L"launcher_signer.exe", L"app_signer.exe", inside,
       L"update.exe", install_dir, -16},
      {"UNC", L"launcher_signer.exe", L"app_signer.exe", inside,
       L"\\\\localhost\\C$\\" + inside.substr(3), L"", -16},
      {"device path", L"launcher_signer.exe", L"app_signer.exe", inside, L"\\\\?\\" + inside, L"", -16},
  };
  // Each run's marker; a refused program, had it started, would show as a start between
  // those of the programs that were to start.
  std::vector<std::wstring> expected_markers;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(layout_.PutLauncher(Signed(c.launcher)));
    ASSERT_TRUE(CopyFileW(Signed(c.program).c_str(), c.put_at.c_str(), FALSE));
    const std::wstring marker = L"--install_mode=" + std::to_wstring(index++) + std::wstring(c.program);
    EXPECT_EQ(c.expected, RunUpdate(c.run_exe, marker, c.directory));
    if (c.expected == 1) expected_markers.push_back(marker);
    EXPECT_NE(std::string::npos,
              UpdateReport().find("\"extra2_val\":\"" + std::to_string(c.expected) + "\""));
    DeleteFileW(c.put_at.c_str());
  }
  ExpectOnlyStartsOf(expected_markers);
}

// Whoever starts the task writes what follows its "--command=run_update": a command given
// again there would otherwise send the elevated launcher down the start road.
TEST_F(RunnerStory, ACommandGivenAgainInTheTaskArgumentStartsNothing) {
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
  ASSERT_TRUE(layout_.AddVersionDir(L"app", app_1_));
  EXPECT_EQ(-16, RunToEnd(Launcher(), L"--command=run_update --command=start --no-window"));
  std::string log;
  Utils::ReadFileToString(data_dir_ + L"sdk_storage\\log\\Mivo-launcher.log", &log);
  EXPECT_NE(std::string::npos, log.find("[launcher] CLauncherApp::Run switch command given 2 times, refused"))
      << log;
  EXPECT_FALSE(layout_.Exists(L"Mivo.ini"));
  ExpectOnlyStartsOf({});
}

// Whoever starts the task writes the run-params: a switch its run type does not hand on
// refuses the run, and what the switch names stays as it was.
TEST_F(RunnerStory, SwitchesTheRunTypeDoesNotHandOnStartNothing) {
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
  const std::wstring program = layout_.Path(L"update.exe");
  ASSERT_TRUE(CopyFileW(Signed(L"app_signer.exe").c_str(), program.c_str(), FALSE));
  e2e::CVictimFolder victim(scratch_.Join(L"victim"), app_1_);
  const std::wstring quoted = L"\"" + victim.path() + L"\\\"";
  const struct {
    const wchar_t* run_type;
    std::wstring params;
  } cases[] = {
      {L"run_unzip", L"--command=unzip --dest_dir=" + quoted},
      {L"run_install", L"--command=unzip --dest_dir=" + quoted},
      {L"run_update", L"--command=unpack --dest_path=\"" + victim.path() + L"Mivo.exe\""},
      {L"run_install", L"--install_mode=all_user --log_dir=" + quoted},
      {L"run_install", L"--skin_dir=" + quoted},
  };
  const std::wstring log_path = data_dir_ + L"sdk_storage\\log\\Mivo-launcher.log";
  const int64_t log_start = std::max<int64_t>(0, e2e::FileSize(log_path));
  std::string log;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.run_type) + L" " + c.params));
    EXPECT_EQ(-16, RunUpdate(program, c.params, L"", c.run_type));
    EXPECT_EQ("", victim.Missing());
  }
  Utils::ReadFileToString(log_path, &log);
  log.erase(0, static_cast<size_t>(log_start));
  size_t refusals = 0;
  for (size_t at = log.find("RunUpdate run params switch"); at != std::string::npos;
       at = log.find("RunUpdate run params switch", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), refusals) << log;
  EXPECT_EQ(std::string::npos, log.find("run exe cmdline=")) << log;
  EXPECT_FALSE(e2e::PathExists(victim.path() + L"Mivo-installer.log"));
  ExpectOnlyStartsOf({});
}

// The runner writes its log and the update report in the user's data folder, where the
// user can plant links: one above the log file and one as the report; what they lead to
// stays as it was, and the run itself goes on.
TEST_F(RunnerStory, LinksInTheUsersDataFolderTakeNoWrite) {
  CScopedEnvVar local(L"LOCALAPPDATA", scratch_.Join(L"Local"));
  const std::wstring data = scratch_.Join(L"Local\\Mivo\\User Data\\");
  e2e::CVictimFolder victim(scratch_.Join(L"victim"), app_1_);
  const std::wstring victim_report = victim.path() + L"update_report.json";
  ASSERT_EQ(4, Utils::WriteStringToFile(victim_report, "keep", false));
  ASSERT_TRUE(Utils::EnsureDirectory(data + L"update", false));
  ASSERT_TRUE(Utils::EnsureDirectory(data + L"sdk_storage", false));
  ASSERT_TRUE(e2e::MakeLink(data + L"sdk_storage\\log", victim.path()));
  e2e::MakeLink(data + L"update\\update_report.json", victim_report);
  ASSERT_TRUE(e2e::PathExists(data + L"update\\update_report.json"));
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
  const std::wstring program = layout_.Path(L"update.exe");
  ASSERT_TRUE(CopyFileW(Signed(L"app_signer.exe").c_str(), program.c_str(), FALSE));

  EXPECT_EQ(1, RunUpdate(program, L"--install_mode=linked"));

  EXPECT_EQ(1u, WaitForStarts(1).size());
  EXPECT_EQ("", victim.Missing());
  std::string report;
  Utils::ReadFileToString(victim_report, &report);
  EXPECT_EQ("keep", report);
  EXPECT_FALSE(e2e::PathExists(victim.path() + L"Mivo-launcher.log"));
  e2e::RemoveLink(data + L"update\\update_report.json");
  e2e::RemoveLink(data + L"sdk_storage\\log");
}

// The log folder exchanged with a link to a victim's folder, back and forth from outside,
// while the runner starts again and again: a race inside one open of Wine's, beyond any
// seam. Whatever each run finds, no line goes to the victim.
TEST_F(RunnerStory, ALogFolderSwappedWithALinkWhileTheRunnerRunsTakesNoLine) {
  const std::wstring log_dir = data_dir_ + L"sdk_storage\\log";
  ASSERT_TRUE(Utils::EnsureDirectory(log_dir, false));
  e2e::CVictimFolder victim(scratch_.Join(L"victim"), app_1_);
  const std::wstring victim_log = victim.path() + L"Mivo-launcher.log";
  ASSERT_TRUE(e2e::WriteTextFile(victim_log, "keep"));
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
  const std::wstring program = layout_.Path(L"update.exe");
  ASSERT_TRUE(CopyFileW(Signed(L"app_signer.exe").c_str(), program.c_str(), FALSE));
  const int kRuns = 6;
  {
    e2e::CRacingLinkSwap swap(log_dir, victim.path());
    ASSERT_TRUE(swap.running());
    for (int run = 0; run < kRuns; ++run) EXPECT_EQ(1, RunUpdate(program, L"--install_mode=raced")) << run;
  }
  EXPECT_EQ(static_cast<size_t>(kRuns), WaitForStarts(kRuns).size());
  EXPECT_EQ("keep", e2e::ReadTextFile(victim_log));
  EXPECT_EQ("", victim.Missing());
}

// A per-user installation lies in a folder its user can change.
TEST_F(RunnerStory, APerUserInstallationRunsNothing) {
  Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\Mivo");
  ASSERT_TRUE(layout_.WriteRegistryRecords(1));
  ASSERT_TRUE(layout_.PutLauncher(Signed(L"launcher_signer.exe")));
  const std::wstring program = layout_.Path(L"update.exe");
  ASSERT_TRUE(CopyFileW(Signed(L"app_signer.exe").c_str(), program.c_str(), FALSE));
  EXPECT_EQ(-16, RunUpdate(program, L""));
  // Recorded machine-wide, the same installation runs it.
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  ExpectOnlyStartsOf({});
}

// rebuild_taskschedule run by a copy of the launcher outside the installation registers
// the task only for a machine-wide installation (which program it registers is shown by
// launcher/task_schedule_command_test: Wine keeps no task action to read back). Wine
// keeps a registered task as a file in System32\\Tasks.
class TaskStory : public LauncherStory {
 protected:
  void SetUp() override {
    LauncherStory::SetUp();
    DeleteFileW(task_file_.c_str());
  }
  void TearDown() override {
    DeleteFileW(task_file_.c_str());
    LauncherStory::TearDown();
  }
  const std::wstring task_file_ = Utils::GetSystem32Path(L"Tasks\\MivoUpdateTaskMachineUA");
};

TEST_F(TaskStory, ACopyElsewhereRegistersOnlyForTheMachineWideInstallation) {
  const std::wstring launcher = TestPathFromEnv(L"ORVEL_LAUNCHER");
  CInstallationLayout copy(scratch_.Join(L"Downloads"));
  ASSERT_TRUE(copy.PutLauncher(launcher));
  Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\Mivo");
  EXPECT_EQ(-1, RunToEnd(copy.Path(L"Mivo.exe"), L"--command=rebuild_taskschedule"));
  EXPECT_FALSE(e2e::PathExists(task_file_));

  ASSERT_TRUE(layout_.PutLauncher(launcher));
  ASSERT_TRUE(layout_.WriteRegistryRecords(2));
  EXPECT_EQ(0, RunToEnd(copy.Path(L"Mivo.exe"), L"--command=rebuild_taskschedule"));
  EXPECT_TRUE(e2e::PathExists(task_file_));
}

}  // namespace
