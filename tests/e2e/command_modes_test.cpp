// Whole-program runs of the installer's window-less modes: a starting state, a command
// line, the state it leaves.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/files/directory_utils.h"
#include "framework/install/install_locations.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/scoped_handle.h"
#include "framework/text/string_utils.h"
#include "framework/system/system_checks.h"
#include "framework/files/find_files.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"

namespace {

const wchar_t kPackage[] = ORVEL_TEST_PACKAGES L"\\1.0.0.7z";

// A new component id in the registry form that MSI wrappers pass.
std::wstring NewComponentGuid() {
  GUID guid = {};
  wchar_t text[64] = {};
  if (FAILED(CoCreateGuid(&guid)) || !StringFromGUID2(guid, text, 64)) return std::wstring();
  return text;
}


// In the program's own scratch folder: a path that the program wrongly takes as relative
// lands there, not in the build tree that the tests run in.
int RunInstaller(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      Utils::GetDirectoryPart(program).c_str(), &startup, &info)) {
    ADD_FAILURE() << "cannot start " << Utils::WideToUtf8(program) << ", error=" << GetLastError();
    return -100;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "still running: " << Utils::WideToUtf8(arguments);
    TerminateProcess(process.get(), 1);
    return -100;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

std::string Read(const std::wstring& path) {
  std::string bytes;
  Utils::ReadFileToString(path, &bytes);
  return bytes;
}

// The names in a temporary folder, one per line.
std::string EntriesOf(const std::wstring& folder) {
  std::string names;
  Utils::ForEachFile(Utils::JoinPath(folder, L"*"), [&names](const WIN32_FIND_DATAW& data) {
    names += Utils::WideToUtf8(data.cFileName) + "\n";
    return true;
  });
  return names;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An installer copied to dir\a\b\c\setup.exe, so that the pack mode's default package
// lies at dir\a\orvel.zip.
struct CopiedInstaller {
  CTestScratchDir dir;
  std::wstring setup;
  std::wstring log_dir;
  explicit CopiedInstaller(const wchar_t* variable = L"ORVEL_INSTALLER") {
    CreateDirectoryW(dir.Join(L"a").c_str(), nullptr);
    CreateDirectoryW(dir.Join(L"a\\b").c_str(), nullptr);
    CreateDirectoryW(dir.Join(L"a\\b\\c").c_str(), nullptr);
    setup = dir.Join(L"a\\b\\c\\setup.exe");
    log_dir = dir.Join(L"logs");
    CopyFileW(TestPathFromEnv(variable).c_str(), setup.c_str(), FALSE);
  }
  std::string LogText() const { return Read(Utils::JoinPath(log_dir, L"Mivo-installer.log")); }
  std::wstring Switches(const std::wstring& extra) const {
    return extra + L" --disallow_encode_log --log_dir=\"" + log_dir + L"\"";
  }
};

TEST(CommandModes, PackAppendsPackageAndTrailerAndUnpackGivesThePackageBack) {
  CopiedInstaller installer;
  ASSERT_TRUE(CopyFileW(kPackage, installer.dir.Join(L"a\\orvel.zip").c_str(), FALSE));
  ASSERT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=pack")));

  const std::wstring output = installer.dir.Join(L"a\\b\\c\\output.exe");
  const std::string program = e2e::ReadWholeFile(installer.setup);
  const std::string package = e2e::ReadWholeFile(kPackage);
  const std::string packed = e2e::ReadWholeFile(output);
  ASSERT_EQ(program.size() + package.size() + 4, packed.size());
  EXPECT_EQ(program, packed.substr(0, program.size()));
  EXPECT_EQ(package, packed.substr(program.size(), package.size()));
  uint32_t length = 0;
  memcpy(&length, packed.data() + packed.size() - 4, 4);
  EXPECT_EQ(program.size(), length);

  // The offline installer gives its package back, by default beside itself.
  const std::wstring copy = installer.dir.Join(L"copy.7z");
  EXPECT_EQ(0, RunInstaller(output, installer.Switches(L"--command=unpack --dest_path=\"" + copy + L"\"")));
  EXPECT_EQ(package, e2e::ReadWholeFile(copy));
  EXPECT_EQ(0, RunInstaller(output, installer.Switches(L"--command=unpack")));
  EXPECT_EQ(package, e2e::ReadWholeFile(installer.dir.Join(L"a\\b\\c\\output.zip")));
  EXPECT_NE(std::string::npos, installer.LogText().find("CApplication::_RunUnpack success"));
}

TEST(CommandModes, FailuresOfPackUnpackAndUnzip) {
  CopiedInstaller installer;
  // No package where the pack mode looks by default.
  EXPECT_EQ(-1, RunInstaller(installer.setup, installer.Switches(L"--command=pack")));
  EXPECT_FALSE(Exists(installer.dir.Join(L"a\\b\\c\\output.exe")));
  // The installer as shipped ends in zeros: no appended package, nothing written.
  const std::wstring copy = installer.dir.Join(L"copy.7z");
  EXPECT_EQ(-5, RunInstaller(installer.setup, installer.Switches(L"--command=unpack --dest_path=\"" + copy + L"\"")));
  EXPECT_FALSE(Exists(copy));
  // Nor an embedded one: no files, no event; and an elevated run (every run under Wine)
  // takes no fallback folder in the user's local application data.
  const std::wstring fallback = Utils::GetLocalAppDataPath(L"OrvelInstTemp");
  RemoveDirectoryW(fallback.c_str());
  const std::wstring unzipped = installer.dir.Join(L"unzipped");
  EXPECT_EQ(-10, RunInstaller(installer.setup, installer.Switches(L"--command=unzip --dest_dir=\"" + unzipped + L"\"")));
  EXPECT_FALSE(Exists(Utils::JoinPath(unzipped, L"launch")));
  EXPECT_FALSE(Exists(fallback));
  const std::string log = installer.LogText();
  for (const char* line : {"CApplication::_RunPackZip, orvelZipPath not exists", "CApplication::_RunUnpack faied, invalid exeSize",
                           "RunUnzip done, -10"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

// What an installation leaves outside its folder, on either road, removed when the test
// (or the case) ends.
struct InstallRecords {
  ~InstallRecords() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      Utils::DeleteRegistryKey(root, ProjUtils::GetProductRegKeyPath(L"Mivo"));
      Utils::DeleteRegistryKey(root, ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
    }
    for (int mode : {1, 2}) DeleteFileW(ProjUtils::GetStartMenuShortcutPath(L"Mivo", mode).c_str());
  }
};

TEST(CommandModes, QuietInstallOfAPackedInstallerIntoATargetFolder) {
  CopiedInstaller installer;
  InstallRecords records;
  const std::wstring temp = installer.dir.Join(L"temp");
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  CScopedEnvVar tmp(L"TMP", temp);
  CScopedEnvVar temp_var(L"TEMP", temp);
  ASSERT_TRUE(CopyFileW(kPackage, installer.dir.Join(L"a\\orvel.zip").c_str(), FALSE));
  ASSERT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=pack")));
  const std::wstring target = installer.dir.Join(L"Mivo");
  EXPECT_EQ(0, RunInstaller(installer.dir.Join(L"a\\b\\c\\output.exe"),
                   installer.Switches(L"--command=quiet_install --run_on_done=0 --disable_desktop_shortcuts "
                                      L"--target_dir=\"" + target + L"\"")));
  EXPECT_TRUE(Exists(Utils::JoinPath(target, L"Mivo.exe")));
  EXPECT_TRUE(Exists(Utils::JoinPath(target, L"Mivo.ini")));
  EXPECT_TRUE(Exists(Utils::JoinPath(target, L"uninstall.exe")));
  EXPECT_NE(std::string::npos, installer.LogText().find("CApplication::_RunInstallQuiet, install to "));
  EXPECT_EQ(std::string::npos, installer.LogText().find("CInstallWindow::Install success, launch"));

  // Installed again in place with run_on_done=1: the launcher is started afterwards (as
  // the desktop user, which Wine cannot do: the log says it was asked for).
  EXPECT_EQ(0, RunInstaller(installer.dir.Join(L"a\\b\\c\\output.exe"),
                            installer.Switches(L"--command=quiet_install --run_on_done=1 --disable_desktop_shortcuts "
                                               L"--target_dir=\"" + target + L"\"")));
  EXPECT_NE(std::string::npos, installer.LogText().find("CInstallWindow::Install success, launch"));

  // The carried package went with the runs.
  EXPECT_EQ("", EntriesOf(temp));

  // The installer as shipped carries nothing to install and touches nothing.
  const std::wstring other = installer.dir.Join(L"Other\\Mivo");
  EXPECT_EQ(-10, RunInstaller(installer.setup, installer.Switches(L"--command=quiet_install --target_dir=\"" + other + L"\"")));
  EXPECT_FALSE(Exists(Utils::JoinPath(other, L"Mivo.ini")));
  EXPECT_NE(std::string::npos, installer.LogText().find("the installer carries no package"));
}

// What a quiet re-installation may carry and cannot install: a 7z package cut short, a
// damaged zip, a package without the main program. Each run ends with its code, and the
// installation keeps the version it had, which its launcher starts; for all users as for
// the current user.
TEST(CommandModes, FailedQuietUpdatesKeepTheInstalledVersion) {
  CopiedInstaller installer;
  const std::wstring packages = ORVEL_TEST_PACKAGES L"";
  const std::string whole = e2e::ReadWholeFile(packages + L"\\2.0.0.7z");
  ASSERT_GT(whole.size(), 1000u);
  const struct {
    const char* name;
    std::string package;
  } packed[] = {
      {"1.0.0", e2e::ReadWholeFile(kPackage)},
      {"7z cut short", whole.substr(0, whole.size() / 2)},
      {"damaged zip", e2e::ReadWholeFile(packages + L"\\broken.zip")},
      {"no main program", e2e::ReadWholeFile(packages + L"\\nomain.7z")},
  };
  std::vector<std::wstring> setups;
  for (const auto& p : packed) {
    ASSERT_TRUE(e2e::WriteTextFile(installer.dir.Join(L"a\\orvel.zip"), p.package)) << p.name;
    ASSERT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=pack"))) << p.name;
    setups.push_back(installer.dir.Join(L"a\\b\\c\\setup" + std::to_wstring(setups.size()) + L".exe"));
    ASSERT_TRUE(MoveFileW(installer.dir.Join(L"a\\b\\c\\output.exe").c_str(), setups.back().c_str()));
  }
  const std::wstring launches = installer.dir.Join(L"launches.log");
  CScopedEnvVar launch_log(L"ORVEL_APP_LAUNCH_LOG", launches);

  for (const std::wstring mode : {L"all_user", L"cur_user"}) {
    SCOPED_TRACE(Utils::WideToUtf8(mode));
    InstallRecords records;
    // The installation goes into a folder named after the product.
    const std::wstring target = installer.dir.Join(mode + L"\\Mivo");
    const std::wstring quiet = installer.Switches(L"--command=quiet_install --run_on_done=0 --disable_desktop_shortcuts "
                                                  L"--install_mode=" + mode + L" --target_dir=\"" + target + L"\"");
    ASSERT_EQ(0, RunInstaller(setups[0], quiet)) << installer.LogText();
    for (size_t i = 1; i < setups.size(); ++i) {
      SCOPED_TRACE(packed[i].name);
      EXPECT_EQ(-9996, RunInstaller(setups[i], quiet));
      EXPECT_EQ("Mivo 1.0.0\n", Read(Utils::JoinPath(target, L"app\\resources\\app.txt")));
      EXPECT_TRUE(Exists(Utils::JoinPath(target, L"app\\Mivo.exe")));
      EXPECT_FALSE(Exists(Utils::JoinPath(target, L"app.todelete")));
    }
    DeleteFileW(launches.c_str());
    EXPECT_NE(-1000, e2e::RunProgram(Utils::JoinPath(target, L"Mivo.exe"), L"--no-window", 60000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Read(launches).find("\"version\": \"1.0.0\"") != std::string::npos; },
                               30000))
        << Read(launches);
  }
}

// An elevated run writes what it loads and unpacks (the 7-Zip library, the package) in a
// folder of its own under the system's Temp, never below the user's TEMP, which the user
// may lead through a link to a folder of theirs. Here TEMP runs through a link, and a
// racing process mirrors every folder that shows up there into another folder, with a
// DLL of its own at the library's name, and turns the link to that one: nothing shows
// up, nothing of theirs loads.
TEST(CommandModes, ElevatedQuietInstallWorksNowhereBelowTheUsersTemp) {
  CopiedInstaller installer;
  InstallRecords records;
  const std::wstring mine = installer.dir.Join(L"temp-a");
  const std::wstring theirs = installer.dir.Join(L"temp-b");
  const std::wstring link = installer.dir.Join(L"temp");
  ASSERT_TRUE(CreateDirectoryW(mine.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(theirs.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(kPackage, installer.dir.Join(L"a\\orvel.zip").c_str(), FALSE));
  ASSERT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=pack")));
  ASSERT_TRUE(e2e::MakeLink(link, mine));
  const std::wstring racer_output = installer.dir.Join(L"racer.txt");
  const std::wstring stop = installer.dir.Join(L"racer.stop");
  const std::string racer =
      "a='" + e2e::LinuxPath(mine) + "'; b='" + e2e::LinuxPath(theirs) + "'; j='" + e2e::LinuxPath(link) +
      "'; until [ -e '" + e2e::LinuxPath(stop) + "' ]; do for e in \"$a\"/*; do [ -e \"$e\" ] || continue; "
      "n=$(basename \"$e\"); [ -e \"$b/$n\" ] && continue; echo \"seen $n\"; "
      "[ -d \"$e\" ] && mkdir \"$b/$n\" && cp '" + e2e::LinuxPath(TestPathFromEnv(L"ORVEL_PLANTED_DLL")) +
      "' \"$b/$n/7z_dll.dll\" && ln -sfn \"$b\" \"$j\"; done; sleep 0.005; done";
  ASSERT_TRUE(e2e::StartLinuxShell(racer, racer_output));

  int code = -100;
  {
    CScopedEnvVar tmp(L"TMP", link);
    CScopedEnvVar temp_var(L"TEMP", link);
    code = RunInstaller(installer.dir.Join(L"a\\b\\c\\output.exe"),
                        installer.Switches(L"--command=quiet_install --run_on_done=0 --disable_desktop_shortcuts "
                                           L"--target_dir=\"" + installer.dir.Join(L"Mivo") + L"\""));
  }
  ASSERT_TRUE(e2e::WriteTextFile(stop, "stop"));
  const std::string raced = e2e::FinishLinuxShell(racer_output, 30000);
  EXPECT_EQ(0, code) << installer.LogText();
  EXPECT_TRUE(Exists(installer.dir.Join(L"Mivo\\Mivo.exe")));
  EXPECT_EQ("", raced);
  EXPECT_EQ("", EntriesOf(mine));
  EXPECT_EQ("", EntriesOf(theirs));
  EXPECT_TRUE(e2e::RemoveLink(link));
}

// An administrator's machine-wide target that reads as inside Program Files and leaves it
// by "..": refused as a folder that cannot be used. Nothing is made where it leads, no
// path with dots reaches HKLM, no update task is registered for it.
TEST(CommandModes, QuietMachineWideInstallRefusesATargetLeavingProgramFilesByDots) {
  CopiedInstaller installer(L"ORVEL_INSTALLER_EMBEDDED");
  const std::wstring program_files = Utils::GetProgramFilesPath(L"");
  const std::wstring drive = program_files.substr(0, 3);
  const struct {
    const wchar_t* below;  // the folder named, below the drive
    const wchar_t* first;  // its first level that is not there (ProgramData\Mivo is the SDK's)
  } cases[] = {
      {L"users\\Public\\Mivo", L"users\\Public\\Mivo"},
      {L"ProgramData\\Orvel Test\\Mivo", L"ProgramData\\Orvel Test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(c.below));
    ASSERT_FALSE(Exists(drive + c.first));
    const size_t log_offset = installer.LogText().size();
    EXPECT_EQ(-9996, RunInstaller(installer.setup,
                                  installer.Switches(L"--command=quiet_install --install_mode=all_user --run_on_done=0 "
                                                     L"--disable_desktop_shortcuts --target_dir=\"" +
                                                     Utils::JoinPath(program_files, L"..\\") + c.below + L"\"")));
    const std::string log = installer.LogText().substr(log_offset);
    EXPECT_NE(std::string::npos, log.find("install folder not written in its normal form, refused for all users")) << log;
    EXPECT_EQ(std::string::npos, log.find("add task")) << log;
    EXPECT_FALSE(Exists(drive + c.first));
    // Other stories may install the product machine-wide meanwhile: none records dots.
    EXPECT_EQ(std::wstring::npos, Utils::GetRegistryString(HKEY_LOCAL_MACHINE, ProjUtils::GetProductRegKeyPath(L"Mivo"),
                                                           L"InstallDir", L"").find(L".."));
  }
}

// A machine-wide quiet run makes the default folder, Program Files\Mivo, only as it makes
// any target: judged first, and taken back when the run is refused or fails. Refused for
// its target's form or its folder, or for want of a package, failed on the default
// folder, or installed into another folder: no run leaves a Program Files\Mivo.
TEST(CommandModes, QuietMachineWideRunsLeaveNoDefaultFolderTheyDidNotInstall) {
  CopiedInstaller installer(L"ORVEL_INSTALLER_EMBEDDED");
  InstallRecords records;
  const std::wstring default_dir = Utils::GetProgramFilesPath(L"Mivo");
  ASSERT_FALSE(Exists(default_dir)) << "left by an earlier story";
  // The installer as shipped carries nothing; packed, a package without the main program.
  CopiedInstaller shipped;
  ASSERT_TRUE(e2e::WriteTextFile(shipped.dir.Join(L"a\\orvel.zip"),
                                 e2e::ReadWholeFile(ORVEL_TEST_PACKAGES L"\\nomain.7z")));
  ASSERT_EQ(0, RunInstaller(shipped.setup, shipped.Switches(L"--command=pack")));
  const std::wstring no_main = shipped.dir.Join(L"a\\b\\c\\output.exe");
  const std::wstring shared = installer.dir.Join(L"Shared");
  ASSERT_TRUE(Utils::EnsureDirectory(shared, false));
  const bool shared_open = testing_acl::LetEveryoneChange(shared);
  const char* const not_normal = "install folder not written in its normal form, refused for all users";
  const struct {
    const char* name;
    const CopiedInstaller* program;
    std::wstring setup;   // empty: the program's own
    std::wstring target;  // empty: none given, the default folder
    int result;
    const char* line;
  } cases[] = {
      {"leaving Program Files by dots", &installer, L"",
       Utils::JoinPath(Utils::GetProgramFilesPath(L""), L"..\\users\\Public\\Mivo"), -9996, not_normal},
      {"relative", &installer, L"", L"Mivo", -9996, not_normal},
      {"a device path", &installer, L"", L"\\\\?\\" + installer.dir.Join(L"Device\\Mivo"), -9996, not_normal},
      {"a level ending in a dot", &installer, L"", installer.dir.Join(L"Dot.\\Mivo"), -9996, not_normal},
      {"a level ending in a blank", &installer, L"", installer.dir.Join(L"Blank \\Mivo"), -9996, not_normal},
      {"a stream", &installer, L"", installer.dir.Join(L"Mivo:ads"), -9996, not_normal},
      {"below a folder others may change", &installer, L"", Utils::JoinPath(shared, L"Mivo"), -9996,
       "may be changed by others, refused for all users"},
      {"no package carried", &shipped, L"", L"", -10, "the installer carries no package"},
      {"a failed first install on the default folder", &shipped, no_main, L"", -9996,
       "InstallUtils::Install failed"},
      {"installed into another folder", &installer, L"", installer.dir.Join(L"Other\\Mivo"), 0,
       "CApplication::_RunInstallQuiet, install to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!shared_open && c.target.find(shared) == 0) continue;  // Wine's Unix modes are needed
    const std::string before = c.program->LogText();
    const std::wstring target = c.target.empty() ? L"" : L" --target_dir=\"" + c.target + L"\"";
    EXPECT_EQ(c.result, RunInstaller(c.setup.empty() ? c.program->setup : c.setup,
                                     c.program->Switches(L"--command=quiet_install --install_mode=all_user "
                                                         L"--run_on_done=0 --disable_desktop_shortcuts" + target)));
    const std::string log = c.program->LogText().substr(before.size());
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    EXPECT_FALSE(Exists(default_dir)) << log;
    Utils::DeleteDirectory(default_dir, false);
  }
  EXPECT_TRUE(Exists(installer.dir.Join(L"Other\\Mivo\\app\\Mivo.exe")));
}

// What a quiet installation may find planted by the user: a link in the version folder's
// place, a product name in the per-user record that is a path, a data folder that is a
// link to a drive root holding sdk_storage, a product name "StartUp". Nothing it leads to
// outside the product is deleted or ended: the victim folder, files beside and in the
// user's start menu folders and a bystander process running from the same drive stay.
TEST(CommandModes, QuietInstallLeavesWhatItFindsOutsideTheProductAlone) {
  CopiedInstaller installer(L"ORVEL_INSTALLER_EMBEDDED");
  const std::wstring target = installer.dir.Join(L"Mivo");
  const std::wstring data = Utils::GetLocalAppDataPath(L"Mivo\\User Data");
  const std::wstring data_aside = data + L".orvel-aside";
  e2e::CVictimFolder victim(installer.dir.Join(L"victim"), installer.setup);
  const std::wstring programs = Utils::GetProgramsPath(L"");
  // The user's StartUp folder, which a recorded name "StartUp" names, with a file in it.
  ASSERT_TRUE(Utils::EnsureDirectory(programs + L"StartUp", false));
  const std::vector<std::wstring> menu_files = {programs + L"orvel-victim.txt",
                                                Utils::GetDirectoryPart(programs) + L"orvel-victim.txt",
                                                programs + L"StartUp\\orvel-victim.txt"};
  for (const std::wstring& file : menu_files) ASSERT_TRUE(e2e::WriteTextFile(file, "keep"));
  // The victim as the start menu folder's name would reach it: up to the drive, then down.
  std::wstring to_victim;
  for (wchar_t c : programs.substr(3)) {
    if (c == L'\\') to_victim += L"..\\";
  }
  to_victim += victim.path().substr(3, victim.path().size() - 4);
  const std::wstring bystander = installer.dir.Join(L"bystander.exe");
  ASSERT_TRUE(CopyFileW(TestPathFromEnv(L"ORVEL_PROCESS_HELPER").c_str(), bystander.c_str(), FALSE));
  e2e::CProgram running;
  ASSERT_TRUE(running.Start(bystander, L"wait x"));
  const struct {
    const char* name;
    std::wstring switches;
    std::wstring locale_name;
    std::wstring link;
    std::wstring link_target;
    const char* log_line;
  } cases[] = {
      {"machine-wide reinstall over a link named app", L"--install_mode=all_user", L"", target + L"\\app",
       victim.path(), "is a link, remove the link only"},
      {"old product name .", L"", L".", L"", L"", "old name '.' is not a file name"},
      {"old product name ..", L"", L"..", L"", L"", "old name '..' is not a file name"},
      {"old product name leading to the victim", L"", to_victim, L"", L"", "is not a file name"},
      {"old product name StartUp", L"", L"StartUp", L"", L"", "is one of the shell's own, left alone"},
      {"data folder linked to a drive root with sdk_storage", L"", L"", data, L"C:\\",
       "a drive root or system folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t log_offset = std::max<int64_t>(e2e::FileSize(Utils::JoinPath(installer.log_dir, L"Mivo-installer.log")), 0);
    if (!c.locale_name.empty()) {
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(L"Mivo"),
                                           L"LocaleName", c.locale_name));
    }
    if (c.link == data) {
      MoveFileW(data.c_str(), data_aside.c_str());
      ASSERT_TRUE(Utils::EnsureDirectory(L"C:\\sdk_storage", false));
    }
    if (!c.link.empty()) {
      Utils::EnsureDirectory(Utils::GetDirectoryPart(c.link), false);
      ASSERT_TRUE(e2e::MakeLink(c.link, c.link_target));
    }

    RunInstaller(installer.setup, installer.Switches(L"--command=quiet_install --run_on_done=0 --disable_desktop_shortcuts "
                                                     L"--target_dir=\"" + target + L"\" " + c.switches));

    EXPECT_EQ("", victim.Missing());
    for (const std::wstring& file : menu_files) EXPECT_TRUE(Exists(file)) << Utils::WideToUtf8(file);
    EXPECT_TRUE(running.Running());
    EXPECT_NE(std::string::npos, installer.LogText().find(c.log_line, log_offset)) << installer.LogText().substr(log_offset);

    if (!c.link.empty()) e2e::RemoveLink(c.link);
    if (c.link == data) {
      MoveFileW(data_aside.c_str(), data.c_str());
      Utils::DeleteDirectory(L"C:\\sdk_storage", false);
      DeleteFileW(L"C:\\channel_name");
      DeleteFileW(L"C:\\installer_name");
    }
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      Utils::DeleteRegistryKey(root, ProjUtils::GetProductRegKeyPath(L"Mivo"));
      Utils::DeleteRegistryKey(root, ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
    }
    for (int mode : {1, 2}) DeleteFileW(ProjUtils::GetStartMenuShortcutPath(L"Mivo", mode).c_str());
    Utils::DeleteDirectory(target, false);
  }
  for (const std::wstring& file : menu_files) DeleteFileW(file.c_str());
}

// What the user may have made in the temporary folder under the name an older unzip
// wrote its package to: a file of other bytes, or a link to a folder of theirs. The
// package is written under a name of its own and unpacked from what was written; what
// was found stays as it was, and nothing of the run stays.
TEST(CommandModes, UnzipNeverUsesAPackageFoundInTheTemporaryFolder) {
  CopiedInstaller installer(L"ORVEL_INSTALLER_EMBEDDED");
  const std::wstring temp = installer.dir.Join(L"temp");
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  CScopedEnvVar tmp(L"TMP", temp);
  CScopedEnvVar temp_var(L"TEMP", temp);
  const std::wstring planted = Utils::JoinPath(temp, L"orvel.zip");
  const std::wstring other_package = ORVEL_TEST_PACKAGES L"\\2.0.0.7z";
  e2e::CVictimFolder victim(installer.dir.Join(L"victim"), installer.setup);
  // The link helpers keep their own files in the temporary folder: not in this one.
  const auto outside_temp = [&installer](const std::function<bool()>& step) {
    CScopedEnvVar shell_tmp(L"TMP", installer.dir.path());
    CScopedEnvVar shell_temp(L"TEMP", installer.dir.path());
    return step();
  };
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "file");
    if (link) {
      ASSERT_TRUE(outside_temp([&] { return e2e::MakeLink(planted, victim.path()); }));
    } else {
      ASSERT_TRUE(CopyFileW(other_package.c_str(), planted.c_str(), FALSE));
    }
    const std::wstring unzipped = installer.dir.Join(link ? L"unzipped-link" : L"unzipped-file");
    EXPECT_EQ(2, RunInstaller(installer.setup, installer.Switches(L"--command=unzip --dest_dir=\"" + unzipped + L"\"")));
    EXPECT_EQ("Mivo 1.0.0\n", Read(Utils::JoinPath(unzipped, L"resources\\app.txt")));
    EXPECT_EQ("", victim.Missing());
    if (link) {
      ASSERT_TRUE(outside_temp([&] { return e2e::RemoveLink(planted); }));
    } else {
      EXPECT_EQ(e2e::ReadWholeFile(other_package), e2e::ReadWholeFile(planted));
      ASSERT_TRUE(DeleteFileW(planted.c_str()));
    }
    EXPECT_EQ("", EntriesOf(temp));
  }
}

TEST(CommandModes, UnzipOfTheEmbeddedPackageAddsTheLaunchFilesAndSignals) {
  CopiedInstaller installer(L"ORVEL_INSTALLER_EMBEDDED");
  // Opened before the run, as a waiting MSI wrapper does.
  CScopedKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, L"MivoRunExeUnzipSuccessEvent"));
  ASSERT_TRUE(event.valid());
  const std::wstring unzipped = installer.dir.Join(L"unzipped");
  EXPECT_EQ(2, RunInstaller(installer.setup, installer.Switches(L"--command=unzip --dest_dir=\"" + unzipped + L"\"")));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.get(), 0));
  for (const wchar_t* file : {L"Mivo.exe", L"resources\\app.txt", L"launch\\uninstall.exe", L"launch\\Mivo.exe"}) {
    EXPECT_TRUE(Exists(Utils::JoinPath(unzipped, file))) << Utils::WideToUtf8(file);
  }
  // Again over the same folder, after a run killed before its programs' renames: the
  // programs are replaced whole and what the killed run wrote goes.
  const std::wstring launch = Utils::JoinPath(unzipped, L"launch");
  const std::string uninstaller = e2e::ReadWholeFile(Utils::JoinPath(launch, L"uninstall.exe"));
  const std::string launcher = e2e::ReadWholeFile(Utils::JoinPath(launch, L"Mivo.exe"));
  ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(launch, L"Mivo.exe"), "old"));
  for (const wchar_t* left : {L"uninstall.exe.tmp", L"Mivo.exe.tmp"}) {
    ASSERT_TRUE(e2e::WriteTextFile(Utils::JoinPath(launch, left), "part"));
  }
  EXPECT_EQ(2, RunInstaller(installer.setup, installer.Switches(L"--command=unzip --dest_dir=\"" + unzipped + L"\"")));
  EXPECT_TRUE(uninstaller == e2e::ReadWholeFile(Utils::JoinPath(launch, L"uninstall.exe")));
  EXPECT_TRUE(launcher == e2e::ReadWholeFile(Utils::JoinPath(launch, L"Mivo.exe")));
  for (const wchar_t* left : {L"uninstall.exe.tmp", L"Mivo.exe.tmp"}) {
    EXPECT_FALSE(Exists(Utils::JoinPath(launch, left))) << Utils::WideToUtf8(left);
  }
  // By default beside the installer.
  EXPECT_EQ(2, RunInstaller(installer.setup, installer.Switches(L"--command=unzip")));
  EXPECT_TRUE(Exists(installer.dir.Join(L"a\\b\\c\\setup_Unzip\\launch\\Mivo.exe")));
  EXPECT_NE(std::string::npos, installer.LogText().find("RunUnzip done, 2"));
}

TEST(CommandModes, MsiModesKeepTheActiveSetupRecord) {
  CopiedInstaller installer;
  const std::wstring guid = NewComponentGuid();
  const std::wstring node =
      (Utils::Is64BitWindows() ? L"Software\\Wow6432Node\\" : L"Software\\") +
      std::wstring(L"Microsoft\\Active Setup\\Installed Components\\") + guid;

  EXPECT_EQ(-1001, RunInstaller(installer.setup, installer.Switches(L"--command=msi_install --msi_upgrade_guid=")));
  EXPECT_EQ(-1001, RunInstaller(installer.setup, installer.Switches(L"--command=msi_uninstall")));
  for (DWORD seed = 1; seed <= 2; ++seed) {
    EXPECT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=msi_install --msi_upgrade_guid=" + guid)));
    EXPECT_EQ(seed, Utils::GetRegistryDword(HKEY_LOCAL_MACHINE, node, L"VersionSeed", 0));
    EXPECT_EQ(L"0,0,0," + std::to_wstring(seed), Utils::GetRegistryString(HKEY_LOCAL_MACHINE, node, L"Version", L""));
  }
  EXPECT_EQ(0, RunInstaller(installer.setup, installer.Switches(L"--command=msi_uninstall --msi_upgrade_guid=" + guid)));
  EXPECT_EQ(0u, Utils::GetRegistryDword(HKEY_LOCAL_MACHINE, node, L"VersionSeed", 0));

  // Anything but a GUID names no component: another component's record stays, and with
  // it the whole list that a bare separator would have named.
  const std::wstring other = NewComponentGuid();
  const std::wstring other_node = node.substr(0, node.size() - guid.size()) + other;
  ASSERT_TRUE(Utils::SetRegistryDword(HKEY_LOCAL_MACHINE, other_node, L"VersionSeed", 7));
  for (const wchar_t* bad : {L"\\", L"x", L"{00000000-0000-0000-0000-000000000000}\\.."}) {
    EXPECT_EQ(-1001, RunInstaller(installer.setup, installer.Switches(L"--command=msi_uninstall --msi_upgrade_guid=" +
                                                                      std::wstring(bad))));
    EXPECT_EQ(7u, Utils::GetRegistryDword(HKEY_LOCAL_MACHINE, other_node, L"VersionSeed", 0)) << bad;
  }
  Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, other_node);

  const std::string log = installer.LogText();
  for (const char* line : {"CInstallApp::_RunMsiInstall, MSI upgrade guid empty", "CInstallApp::_RunUninstallMsi, MSI upgrade guid empty",
                           "ReadRegDword value=0", "new version=0,0,0,2", "MSI upgrade guid 'x' invalid"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

// The per-user Active Setup flags of a component, relative to a user's hive.
std::vector<std::wstring> UserFlags(const std::wstring& guid) {
  return {L"Software\\Wow6432Node\\Microsoft\\Active Setup\\Installed Components\\" + guid,
          L"Software\\Microsoft\\Active Setup\\Installed Components\\" + guid};
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Saving and loading hives needs the backup and restore privileges, even under Wine.
bool EnableHivePrivileges() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return false;
  CScopedKernelHandle token(raw);
  for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) ||
        !AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) ||
        GetLastError() != ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

// A user profile of the machine's profile list whose hive is a file the test wrote: both
// Active Setup flags of the component and a value of the user's own. Removed from the
// list, and unloaded when still loaded, when the test ends.
class CScratchProfile {
 public:
  CScratchProfile(const CTestScratchDir& dir, const std::wstring& sid, const std::wstring& guid, bool with_hive)
      : sid_(sid), folder_(dir.Join(sid)) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    Utils::SetRegistryString(HKEY_LOCAL_MACHINE, kProfileList + sid_, L"ProfileImagePath", folder_);
    if (!with_hive) return;
    // The hive is saved from a key built under the test's own user.
    const std::wstring source = L"Software\\OrvelScratchHive\\" + sid_;
    for (const std::wstring& flag : UserFlags(guid)) {
      Utils::SetRegistryString(HKEY_CURRENT_USER, source + L"\\" + flag, L"Version", L"0,0,0,1");
    }
    Utils::SetRegistryString(HKEY_CURRENT_USER, source + L"\\Software\\Kept", L"Own", L"kept");
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      saved_ = RegSaveKeyW(key, hive().c_str(), nullptr) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L"Software\\OrvelScratchHive");
  }
  ~CScratchProfile() {
    if (Loaded()) RegUnLoadKeyW(HKEY_USERS, sid_.c_str());
    Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, kProfileList + sid_);
  }
  CScratchProfile(const CScratchProfile&) = delete;
  CScratchProfile& operator=(const CScratchProfile&) = delete;

  bool saved() const { return saved_; }
  std::string sid() const { return Utils::WideToUtf8(sid_); }
  // Loaded under its SID, as the hive of a user who is logged on.
  bool Load() const { return RegLoadKeyW(HKEY_USERS, sid_.c_str(), hive().c_str()) == ERROR_SUCCESS; }
  bool Loaded() const { return KeyExists(HKEY_USERS, sid_); }
  bool HasFlag(const std::wstring& flag) const { return KeyExists(HKEY_USERS, sid_ + L"\\" + flag); }
  bool HasOwnValue() const {
    return Utils::GetRegistryString(HKEY_USERS, sid_ + L"\\Software\\Kept", L"Own", L"") == L"kept";
  }

 private:
  std::wstring hive() const { return Utils::JoinPath(folder_, L"ntuser.dat"); }

  std::wstring sid_;
  std::wstring folder_;
  bool saved_ = false;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both MSI modes clear the flags of every user: of those whose hive is already loaded (a
// logged-on user, whose hive they cannot load and leave loaded) and of the running user;
// the hives they load for the run are unloaded again; a built-in account's profile is
// never loaded. Wine keeps the changes to a loaded hive in memory only, so what the run
// deleted in a hive it loaded cannot be read back from the file here.
TEST(CommandModes, MsiModesClearEveryUsersFlagAndUnloadOnlyTheHivesTheyLoaded) {
  ASSERT_TRUE(EnableHivePrivileges());
  CopiedInstaller installer;
  const std::wstring prefix = L"S-1-5-21-7001-7002-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (const std::wstring command : {L"msi_install", L"msi_uninstall"}) {
    SCOPED_TRACE(Utils::WideToUtf8(command));
    const std::wstring guid = NewComponentGuid();
    CScratchProfile away(installer.dir, prefix + command + L"-1001", guid, true);
    CScratchProfile logged_on(installer.dir, prefix + command + L"-1002", guid, true);
    CScratchProfile no_hive(installer.dir, prefix + command + L"-1003", guid, false);
    // Without a hive file: any load of it would leave a failure line.
    CScratchProfile service(installer.dir, command == L"msi_install" ? L"S-1-5-71" : L"S-1-5-72", guid, false);
    ASSERT_TRUE(away.saved() && logged_on.saved());
    ASSERT_TRUE(logged_on.Load());
    for (const std::wstring& flag : UserFlags(guid)) {
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, flag, L"Version", L"0,0,0,1"));
    }

    EXPECT_EQ(0, RunInstaller(installer.setup,
                              installer.Switches(L"--command=" + command + L" --msi_upgrade_guid=" + guid)));

    EXPECT_FALSE(away.Loaded());
    EXPECT_FALSE(service.Loaded());
    EXPECT_TRUE(logged_on.Loaded());
    for (const std::wstring& flag : UserFlags(guid)) {
      EXPECT_FALSE(logged_on.HasFlag(flag)) << Utils::WideToUtf8(flag);
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, flag)) << Utils::WideToUtf8(flag);
    }
    EXPECT_TRUE(logged_on.HasOwnValue());

    const std::string log = installer.LogText();
    const std::string load_failed = "CInstallApp::_DeleteAllUsersActiveSetupFlag, RegLoadKeyW('";
    EXPECT_TRUE(Contains(log, load_failed + logged_on.sid() + "', ")) << log;
    EXPECT_TRUE(Contains(log, load_failed + no_hive.sid() + "', ")) << log;
    EXPECT_FALSE(Contains(log, load_failed + away.sid() + "'"));
    EXPECT_FALSE(Contains(log, load_failed + service.sid() + "'"));
    for (const std::wstring& flag : UserFlags(guid)) Utils::DeleteRegistryKey(HKEY_CURRENT_USER, flag);
  }
}

}  // namespace
