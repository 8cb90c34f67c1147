// An installation killed at the points that matter (mid-download, at the MD5 check,
// mid-extraction, before a program's rename, while writing the registry) and run again:
// the second run installs cleanly and leaves nothing half-installed.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/install/install_locations.h"
#include "framework/log/install_events.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/json_readers.h"
#include "framework/text/string_utils.h"
#include "tests/e2e/e2e_support.h"
#include "tests/servers/test_server.h"

namespace {

const std::wstring kPackages = Utils::Utf8ToWide(ORVEL_TEST_PACKAGES);

std::string ReadText(const std::wstring& path) {
  std::string text;
  CTestServer::ReadAll(path, &text);
  return text;
}

class InstallCrashTest : public ::testing::Test {
 protected:
  InstallCrashTest()
      : local_app_data_(L"LOCALAPPDATA", scratch_.Join(L"Local")),
        server_(scratch_.Join(L"server")),
        name_(L"MivoCrash" + Utils::Utf8ToWide(Utils::CreateGuidString().substr(0, 8))) {}

  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(system_temp_.c_str(), nullptr));
    ASSERT_TRUE(server_.Start(L"version,package"));
    ASSERT_GE(Utils::WriteStringToFile(server_.Join(L"package_root"), CTestServer::UnixPath(kPackages), false), 1);
    ScopedJson index(cJSON_Parse(ReadText(Utils::JoinPath(kPackages, L"packages.json")).c_str()));
    ASSERT_TRUE(index);
    md5_1_ = GetJsonString(index.get(), "1.0.0.zip", "");
    md5_2_ = GetJsonString(index.get(), "2.0.0.7z", "");
    md5_2_zip_ = GetJsonString(index.get(), "2.0.0.zip", "");
    md5_broken_ = GetJsonString(index.get(), "broken.7z", "");
    md5_nomain_ = GetJsonString(index.get(), "nomain.7z", "");
  }

  ~InstallCrashTest() override {
    for (int mode : {1, 2}) {
      DeleteFileW(ProjUtils::GetDesktopShortcutPath(name_, mode).c_str());
      DeleteFileW(ProjUtils::GetStartMenuShortcutPath(name_, mode).c_str());
    }
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      Utils::DeleteRegistryKey(root, ProjUtils::GetProductRegKeyPath(name_));
      Utils::DeleteRegistryKey(root, ProjUtils::GetUninstallRegKeyPath(name_));
    }
  }

  void Serve(const std::string& version, const std::string& package, const std::string& md5) {
    ASSERT_GE(Utils::WriteStringToFile(
                  server_.Join(L"version.json"),
                  R"({"code": 0, "data": {"version": ")" + version +
                      R"(", "package_url": "https://localhost/packages/)" + package +
                      R"(", "package_md5": ")" + md5 + R"("}})",
                  false),
              1);
  }

  // Runs the child to its end (stop_at empty) or until it stops where asked, runs
  // while_stopped there (the child still alive) and then kills it. The exit code, or 1 for
  // a killed child. Mode 2 installs for all users.
  DWORD RunChild(const std::wstring& dir, const std::wstring& stop_at, int mode = 1,
                 const std::function<void()>& while_stopped = nullptr) {
    const std::wstring marker = scratch_.Join(L"stopped");
    DeleteFileW(marker.c_str());
    std::wstring command = L"\"" + Utils::JoinPath(Utils::GetModuleDirectory(), L"engine_install_child.exe") +
                           L"\" --name=" + name_ + L" --dir=\"" + dir + L"\" --port=" +
                           std::to_wstring(server_.port()) + L" --log=\"" + scratch_.Join(L"log") +
                           L"\" --system-temp=\"" + system_temp_ + L"\" --install-mode=" + std::to_wstring(mode);
    if (!stop_at.empty()) command += L" --stop-at=" + stop_at + L" --marker=\"" + marker + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      ADD_FAILURE() << "child not started, error=" << GetLastError();
      return 2;
    }
    CScopedKernelHandle process(info.hProcess);
    CScopedKernelHandle thread(info.hThread);
    if (stop_at.empty()) {
      EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.get(), 120000));
      DWORD code = 2;
      GetExitCodeProcess(process.get(), &code);
      return code;
    }
    for (int i = 0; i < 1200 && !PathFileExistsW(marker.c_str()); ++i) {
      if (WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) break;
    }
    EXPECT_TRUE(PathFileExistsW(marker.c_str())) << "never reached " << Utils::WideToUtf8(stop_at);
    if (while_stopped) while_stopped();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
    return 1;
  }

  CTestScratchDir scratch_;
  CScopedEnvVar local_app_data_;
  CTestServer server_;
  // The children's system Temp, which no other test's run shares.
  const std::wstring system_temp_ = scratch_.Join(L"system-temp");
  std::wstring name_;
  std::string md5_1_;
  std::string md5_2_;
  std::string md5_2_zip_;
  std::string md5_broken_;
  std::string md5_nomain_;
};

// The entries of folder that match pattern.
std::vector<std::wstring> Matching(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> dirs;
  Utils::ForEachFile(Utils::JoinPath(folder, pattern), [&dirs](const WIN32_FIND_DATAW& data) {
    dirs.push_back(data.cFileName);
    return true;
  });
  return dirs;
}

TEST_F(InstallCrashTest, KilledUpgradeRunsCleanlyTheSecondTime) {
  const wchar_t* stops[] = {L"progress:20", L"check_package_md5", L"progress:62", L"update_registry"};
  int index = 0;
  for (const wchar_t* stop : stops) {
    SCOPED_TRACE(Utils::WideToUtf8(stop));
    const std::wstring dir = scratch_.Join(L"Mivo" + std::to_wstring(index++));
    auto in = [&dir](const wchar_t* name) { return Utils::JoinPath(dir, name); };
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    ASSERT_EQ(0u, RunChild(dir, L""));
    ASSERT_EQ("Mivo 1.0.0\n", ReadText(in(L"app\\resources\\app.txt")));

    // The upgrade's package comes slowly enough to be caught mid-download.
    Serve("2.0.0", "2.0.0.7z", md5_2_);
    server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "bytes_per_second": 150000}]})");
    RunChild(dir, stop);
    server_.SetScenario("{}");
    ASSERT_EQ(0u, RunChild(dir, L"")) << ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log"));

    EXPECT_EQ("Mivo 2.0.0\n", ReadText(in(L"app\\resources\\app.txt")));
    EXPECT_TRUE(PathFileExistsW(in(L"app\\Mivo.exe").c_str()));
    EXPECT_TRUE(PathFileExistsW(in(L"app\\icon.ico").c_str()));
    EXPECT_NE(std::string::npos, ReadText(in(L"app\\filelist.ini")).find("Mivo.exe\n"));
    EXPECT_EQ("app", ReadText(in(L"Mivo.ini")));
    EXPECT_TRUE(PathFileExistsW(in(L"Mivo.exe").c_str()));
    EXPECT_TRUE(PathFileExistsW(in(L"uninstall.exe").c_str()));
    EXPECT_EQ(Utils::GetFileMd5(in(L"app\\icon.ico")), Utils::GetFileMd5(in(L"icon.ico")));
    EXPECT_EQ(dir, Utils::GetRegistryString(HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(name_),
                                            L"InstallDir", L""));
    EXPECT_EQ(L"\"" + in(L"uninstall.exe") + L"\"",
              Utils::GetRegistryString(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(name_),
                                       L"UninstallString", L""));
    EXPECT_TRUE(PathFileExistsW(ProjUtils::GetDesktopShortcutPath(name_, 1).c_str()));
    // The runs that ended left no package in the temporary folder nor in the system's
    // (an elevated run's folder is its own, and a killed run's goes with the next run).
    EXPECT_FALSE(PathFileExistsW(Utils::GetTempDirPath(name_).c_str()));
    EXPECT_TRUE(Matching(system_temp_, L"*").empty());
  }
}

// Killed mid-extraction and run again with a package that cannot be unpacked: the rerun
// deletes the work folder the killed run left, with its library and download folders, and
// puts back the version from before that run, never the torn tree. The user's temporary
// folder takes none of them.
TEST_F(InstallCrashTest, TornExtractionIsNeverRestored) {
  // A temporary folder of the test's own, for the children too: no other run's folders.
  const std::wstring temp = scratch_.Join(L"temp");
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  CScopedEnvVar tmp(L"TMP", temp);
  CScopedEnvVar temp_var(L"TEMP", temp);
  const std::wstring dir = scratch_.Join(L"Mivo");
  auto in = [&dir](const wchar_t* name) { return Utils::JoinPath(dir, name); };
  server_.SetScenario("{}");
  Serve("1.0.0", "1.0.0.zip", md5_1_);
  ASSERT_EQ(0u, RunChild(dir, L""));

  Serve("2.0.0", "2.0.0.7z", md5_2_);
  RunChild(dir, L"progress:62");
  const std::vector<std::wstring> left = Matching(system_temp_, L"orvel-run-*");
  ASSERT_EQ(1u, left.size());
  const std::wstring work = Utils::JoinPath(system_temp_, left[0]);
  EXPECT_EQ(1u, Matching(work, L"orvel-7z-*").size());
  EXPECT_EQ(1u, Matching(work, name_ + L"-*").size());
  EXPECT_TRUE(Matching(temp, L"*").empty());
  ASSERT_TRUE(PathFileExistsW(in(L"app").c_str()));

  Serve("2.0.0", "broken.7z", md5_broken_);
  EXPECT_EQ(static_cast<DWORD>(kErrorUnzipPackage), RunChild(dir, L""));
  EXPECT_TRUE(Matching(system_temp_, L"*").empty());
  EXPECT_TRUE(Matching(temp, L"*").empty());
  EXPECT_EQ("Mivo 1.0.0\n", ReadText(in(L"app\\resources\\app.txt")));
  EXPECT_TRUE(PathFileExistsW(in(L"app\\Mivo.exe").c_str()));
  EXPECT_FALSE(PathFileExistsW(in(L"app\\.unpacking").c_str()));
}

// Killed after it moved the installed version aside, before its unpack or midway through
// it: the next run puts that version back before anything else, so one that then fails at
// its download leaves the installation as it was, on both roads. A run that succeeds
// after it replaces that version as usual.
TEST_F(InstallCrashTest, KilledUpdatesVersionIsBackBeforeTheNextRunCanFail) {
  const struct {
    int mode;
    const wchar_t* stop;
  } cases[] = {{2, L"unzip_package"}, {2, L"progress:62"}, {1, L"unzip_package"}, {1, L"progress:62"}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", killed at " + Utils::WideToUtf8(c.stop));
    const std::wstring dir = scratch_.Join(L"Mivo" + std::to_wstring(index++));
    auto in = [&dir](const wchar_t* name) { return Utils::JoinPath(dir, name); };
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    ASSERT_EQ(0u, RunChild(dir, L"", c.mode));
    Serve("2.0.0", "2.0.0.7z", md5_2_);
    RunChild(dir, c.stop, c.mode);

    server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
    EXPECT_EQ(static_cast<DWORD>(kErrorDownloadPackage), RunChild(dir, L"", c.mode));
    EXPECT_EQ("Mivo 1.0.0\n", ReadText(in(L"app\\resources\\app.txt")));
    EXPECT_TRUE(PathFileExistsW(in(L"app\\Mivo.exe").c_str()));
    EXPECT_FALSE(PathFileExistsW(in(L"app\\.unpacking").c_str()));
    EXPECT_FALSE(PathFileExistsW(in(L"app.todelete").c_str()));

    server_.SetScenario("{}");
    ASSERT_EQ(0u, RunChild(dir, L"", c.mode)) << ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log"));
    EXPECT_EQ("Mivo 2.0.0\n", ReadText(in(L"app\\resources\\app.txt")));
    // Only a per-user installation keeps the version it replaced.
    EXPECT_EQ(c.mode == 1 ? "Mivo 1.0.0\n" : "", ReadText(in(L"app.todelete\\resources\\app.txt")));
  }
}

// A first installation killed before its unpack leaves the folder it made, empty but for
// its in-use mark, which nobody holds any more; the next run, which fails too, takes that
// folder back, a folder named as the default one for all users alike. An empty folder that
// was there before the killed run gets no mark and stays.
TEST_F(InstallCrashTest, AKilledFirstInstallsFolderGoesWithTheNextFailedRun) {
  const struct {
    const char* name;
    bool there_before;
    bool by_default;  // no target: the mode's default, Program Files\<name> for all users
    int mode;
  } cases[] = {
      {"made by the killed run", false, false, 1},
      {"there before it", true, false, 1},
      {"the default folder for all users, made by the killed run", false, true, 2},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir =
        c.by_default ? Utils::GetProgramFilesPath(name_) : scratch_.Join(L"Mivo" + std::to_wstring(index++));
    const std::wstring target = c.by_default ? std::wstring() : dir;
    if (c.there_before) {
      ASSERT_TRUE(Utils::EnsureDirectory(dir, false));
    }
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    RunChild(target, L"check_package_md5", c.mode);
    ASSERT_TRUE(PathIsDirectoryW(dir.c_str()));
    EXPECT_NE(c.there_before, PathFileExistsW(Utils::JoinPath(dir, L"in_use.lock").c_str()) != FALSE);
    server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
    EXPECT_EQ(static_cast<DWORD>(kErrorDownloadPackage), RunChild(target, L"", c.mode));
    EXPECT_EQ(c.there_before, PathIsDirectoryW(dir.c_str()) != FALSE)
        << ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log"));
    if (c.by_default) Utils::DeleteDirectory(dir, false);
  }
}

// The delete of a tree that is no version, killed partway with the entries before its
// folder "resources" gone, the unpack marker among them: the restore after a failed update
// (a package without the main program), and the delete of a torn tree that a killed unpack
// left with no backup. The next run, which fails at its download, finds the installed
// version whole, or no version directory at all: never what the delete left of a tree.
TEST_F(InstallCrashTest, ADeleteKilledPartwayLeavesNoPartOfATreeAsTheVersion) {
  const struct {
    const char* name;
    int mode;
    bool torn;            // the installed version marked torn, as a killed unpack leaves it
    const char* version;  // app\resources\app.txt afterwards; empty: no app at all
  } cases[] = {
      {"restore after a failed update, all users", 2, false, "Mivo 1.0.0\n"},
      {"restore after a failed update, per user", 1, false, "Mivo 1.0.0\n"},
      {"a torn tree and no backup", 2, true, ""},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir = scratch_.Join(L"Mivo" + std::to_wstring(index++));
    auto in = [&dir](const wchar_t* name) { return Utils::JoinPath(dir, name); };
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    ASSERT_EQ(0u, RunChild(dir, L"", c.mode));
    if (c.torn) {
      ASSERT_GE(Utils::WriteStringToFile(in(L"app\\.unpacking"), "", false), 0);
    }
    Serve("2.0.0", "nomain.7z", md5_nomain_);
    RunChild(dir, L"delete:resources", c.mode);

    server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
    Serve("2.0.0", "2.0.0.7z", md5_2_);
    EXPECT_EQ(static_cast<DWORD>(kErrorDownloadPackage), RunChild(dir, L"", c.mode));
    const std::string log = ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log"));
    EXPECT_EQ(c.version, ReadText(in(L"app\\resources\\app.txt"))) << log;
    EXPECT_EQ(*c.version != 0, PathFileExistsW(in(L"app\\Mivo.exe").c_str()) != FALSE);
    EXPECT_EQ(*c.version != 0, PathFileExistsW(in(L"app").c_str()) != FALSE);
    EXPECT_FALSE(PathFileExistsW(in(L"app\\.unpacking").c_str()));
    EXPECT_FALSE(PathFileExistsW(in(L"app.todelete").c_str()));
    EXPECT_FALSE(PathFileExistsW(in(L"app.discarded").c_str()));
  }
}

// The launcher started while an update unpacks, once the new main program is there (its
// zip holds it first), or after that update was killed there: it starts the installed
// version from the backup, where it is, and the backup stays. An update that then fails
// at its unpack leaves that version whole, and a good one installs with no tree set aside
// left (but the backup a per-user installation keeps). For all users as for the current
// user.
TEST_F(InstallCrashTest, ALauncherStartAfterAKilledUnpackKeepsTheInstalledVersion) {
  const std::wstring launches = scratch_.Join(L"launches.log");
  CScopedEnvVar launch_log(L"ORVEL_APP_LAUNCH_LOG", launches);
  const struct {
    int mode;
    bool while_unpacking;  // else once the update was killed
  } cases[] = {{2, true}, {1, false}, {2, false}};
  for (const auto& c : cases) {
    const int mode = c.mode;
    SCOPED_TRACE("mode " + std::to_string(mode) + (c.while_unpacking ? ", while unpacking" : ", killed"));
    const std::wstring dir = scratch_.Join(L"Mivo" + std::to_wstring(&c - cases));
    auto in = [&dir](const wchar_t* name) { return Utils::JoinPath(dir, name); };
    const auto log = [this] { return ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log")); };
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    ASSERT_EQ(0u, RunChild(dir, L"", mode));
    DeleteFileW(launches.c_str());
    DWORD code = 1;
    const auto run_launcher = [&] {
      ASSERT_TRUE(PathFileExistsW(in(L"app\\.unpacking").c_str()));
      ASSERT_TRUE(PathFileExistsW(in(L"app\\Mivo.exe").c_str()));
      ASSERT_EQ("Mivo 1.0.0\n", ReadText(in(L"app.todelete\\resources\\app.txt")));
      std::wstring command = L"\"" + in(L"Mivo.exe") + L"\" --no-window";
      STARTUPINFOW startup = {};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION info = {};
      ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                                 &info));
      CScopedKernelHandle process(info.hProcess);
      CScopedKernelHandle thread(info.hThread);
      ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.get(), 60000));
      GetExitCodeProcess(process.get(), &code);
    };
    Serve("2.0.0", "2.0.0.zip", md5_2_zip_);
    RunChild(dir, L"unpacked:Mivo.exe", mode, c.while_unpacking ? std::function<void()>(run_launcher) : nullptr);
    if (!c.while_unpacking) run_launcher();
    EXPECT_EQ(0u, code);
    std::string started;
    for (int i = 0; i < 600 && (started = ReadText(launches)).find("\r\n") == std::string::npos; ++i) Sleep(50);
    EXPECT_NE(std::string::npos, started.find("\"version\": \"1.0.0\"")) << started;
    EXPECT_NE(std::string::npos, started.find("app.todelete")) << started;
    EXPECT_EQ("Mivo 1.0.0\n", ReadText(in(L"app.todelete\\resources\\app.txt")));
    EXPECT_TRUE(PathFileExistsW(in(L"app\\.unpacking").c_str()));

    Serve("2.0.0", "broken.7z", md5_broken_);
    EXPECT_EQ(static_cast<DWORD>(kErrorUnzipPackage), RunChild(dir, L"", mode));
    EXPECT_EQ("Mivo 1.0.0\n", ReadText(in(L"app\\resources\\app.txt"))) << log();
    EXPECT_TRUE(PathFileExistsW(in(L"app\\Mivo.exe").c_str()));
    EXPECT_FALSE(PathFileExistsW(in(L"app\\.unpacking").c_str()));

    // What an earlier launcher set aside of a torn tree without its program, and what a
    // stopped delete left of a discarded one, go with the next run.
    ASSERT_TRUE(Utils::EnsureDirectory(in(L"app.todelete-1700000000"), false));
    ASSERT_EQ(0, Utils::WriteStringToFile(in(L"app.todelete-1700000000\\.unpacking"), "", false));
    ASSERT_TRUE(Utils::EnsureDirectory(in(L"app.discarded\\resources"), false));
    Serve("2.0.0", "2.0.0.7z", md5_2_);
    ASSERT_EQ(0u, RunChild(dir, L"", mode)) << log();
    EXPECT_EQ("Mivo 2.0.0\n", ReadText(in(L"app\\resources\\app.txt")));
    EXPECT_FALSE(PathFileExistsW(in(L"app\\.unpacking").c_str()));
    std::vector<std::wstring> folders;
    for (const std::wstring& name : Matching(dir, L"*")) {
      if (name != L"." && name != L".." && PathIsDirectoryW(in(name.c_str()).c_str())) folders.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(mode == 1 ? std::vector<std::wstring>({L"app", L"app.todelete"}) : std::vector<std::wstring>({L"app"}),
              folders);
  }
}

// Killed with the new uninstaller or launcher written under its temporary name, before
// the rename: the installed program is as it was and starts, on both roads. The next run,
// which fails at its download, removes what the killed one wrote and leaves the programs
// whole.
TEST_F(InstallCrashTest, AKillBeforeAProgramsRenameLeavesTheOldProgramWhole) {
  const struct {
    int mode;
    const wchar_t* program;
  } cases[] = {{1, L"uninstall.exe"}, {1, L"Mivo.exe"}, {2, L"uninstall.exe"}, {2, L"Mivo.exe"}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + Utils::WideToUtf8(c.program));
    const std::wstring dir = scratch_.Join(L"Mivo" + std::to_wstring(index++));
    auto in = [&dir](const std::wstring& name) { return Utils::JoinPath(dir, name); };
    server_.SetScenario("{}");
    Serve("1.0.0", "1.0.0.zip", md5_1_);
    ASSERT_EQ(0u, RunChild(dir, L"", c.mode));
    const std::string uninstaller = Utils::GetFileMd5(in(L"uninstall.exe"));
    const std::string launcher = Utils::GetFileMd5(in(L"Mivo.exe"));
    ASSERT_FALSE(uninstaller.empty() || launcher.empty());
    const std::wstring temporary = in(std::wstring(c.program) + L".tmp");

    Serve("2.0.0", "2.0.0.7z", md5_2_);
    RunChild(dir, L"replace:" + std::wstring(c.program), c.mode);
    EXPECT_TRUE(PathFileExistsW(temporary.c_str()));
    const std::string log = ReadText(scratch_.Join(L"log\\" + name_ + L"-installer.log"));
    EXPECT_EQ(uninstaller, Utils::GetFileMd5(in(L"uninstall.exe"))) << log;
    EXPECT_EQ(launcher, Utils::GetFileMd5(in(L"Mivo.exe"))) << log;
    EXPECT_TRUE(e2e::ProgramLoads(in(c.program)));

    server_.SetScenario(R"({"rules": [{"method": "GET", "path": "^/packages/", "truncate": true}]})");
    EXPECT_EQ(static_cast<DWORD>(kErrorDownloadPackage), RunChild(dir, L"", c.mode));
    EXPECT_FALSE(PathFileExistsW(temporary.c_str()));
    EXPECT_EQ(uninstaller, Utils::GetFileMd5(in(L"uninstall.exe")));
    EXPECT_EQ(launcher, Utils::GetFileMd5(in(L"Mivo.exe")));
    EXPECT_TRUE(e2e::ProgramLoads(in(L"uninstall.exe")));
    EXPECT_TRUE(e2e::ProgramLoads(in(L"Mivo.exe")));
  }
}

}  // namespace
