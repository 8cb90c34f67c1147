// Whole-program runs of the installer's window-less modes: a starting state, a command
// line, the state it leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/file_utils.h"
#include "framework/install_locations.h"
#include "framework/path_utils.h"
#include "framework/registry_utils.h"
#include "framework/scoped_handle.h"
#include "framework/string_utils.h"
#include "framework/system_checks.h"
#include "framework/test_scratch_dir.h"
#include "framework/text_conversion.h"

namespace {

const wchar_t kPackage[] = ORVEL_TEST_PACKAGES L"\\1.0.0.7z";

std::wstring InstallerPath(const wchar_t* variable = L"ORVEL_INSTALLER") {
  std::wstring path = Utils::GetEnvVar(variable);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return L"Z:" + path;
}

int RunInstaller(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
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

// The whole file: ReadFileToString stops at the first zero byte.
std::string ReadBinary(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, n);
  fclose(file);
  return bytes;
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
    CopyFileW(InstallerPath(variable).c_str(), setup.c_str(), FALSE);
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
  const std::string program = ReadBinary(installer.setup);
  const std::string package = ReadBinary(kPackage);
  const std::string packed = ReadBinary(output);
  ASSERT_EQ(program.size() + package.size() + 4, packed.size());
  EXPECT_EQ(program, packed.substr(0, program.size()));
  EXPECT_EQ(package, packed.substr(program.size(), package.size()));
  uint32_t length = 0;
  memcpy(&length, packed.data() + packed.size() - 4, 4);
  EXPECT_EQ(program.size(), length);

  // The offline installer gives its package back, by default beside itself.
  const std::wstring copy = installer.dir.Join(L"copy.7z");
  EXPECT_EQ(0, RunInstaller(output, installer.Switches(L"--command=unpack --dest_path=\"" + copy + L"\"")));
  EXPECT_EQ(package, ReadBinary(copy));
  EXPECT_EQ(0, RunInstaller(output, installer.Switches(L"--command=unpack")));
  EXPECT_EQ(package, ReadBinary(installer.dir.Join(L"a\\b\\c\\output.zip")));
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
  // Nor an embedded one: no files, no event.
  const std::wstring unzipped = installer.dir.Join(L"unzipped");
  EXPECT_EQ(-10, RunInstaller(installer.setup, installer.Switches(L"--command=unzip --dest_dir=\"" + unzipped + L"\"")));
  EXPECT_FALSE(Exists(Utils::JoinPath(unzipped, L"launch")));
  const std::string log = installer.LogText();
  for (const char* line : {"CApplication::_RunPackZip, orvelZipPath not exists", "CApplication::_RunUnpack faied, invalid exeSize",
                           "RunUnzip done, -10"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

// What a per-user installation leaves outside its folder, removed when the test ends.
struct PerUserInstallRecords {
  ~PerUserInstallRecords() {
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetProductRegKeyPath(L"Mivo"));
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, ProjUtils::GetUninstallRegKeyPath(L"Mivo"));
    DeleteFileW(ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1).c_str());
  }
};

TEST(CommandModes, QuietInstallOfAPackedInstallerIntoATargetFolder) {
  CopiedInstaller installer;
  PerUserInstallRecords records;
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

  // The installer as shipped carries nothing to install and touches nothing.
  const std::wstring other = installer.dir.Join(L"Other\\Mivo");
  EXPECT_EQ(-10, RunInstaller(installer.setup, installer.Switches(L"--command=quiet_install --target_dir=\"" + other + L"\"")));
  EXPECT_FALSE(Exists(Utils::JoinPath(other, L"Mivo.ini")));
  EXPECT_NE(std::string::npos, installer.LogText().find("the installer carries no package"));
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
  // By default beside the installer.
  EXPECT_EQ(2, RunInstaller(installer.setup, installer.Switches(L"--command=unzip")));
  EXPECT_TRUE(Exists(installer.dir.Join(L"a\\b\\c\\setup_Unzip\\launch\\Mivo.exe")));
  EXPECT_NE(std::string::npos, installer.LogText().find("RunUnzip done, 2"));
}

TEST(CommandModes, MsiModesKeepTheActiveSetupRecord) {
  CopiedInstaller installer;
  const std::wstring guid = L"{" + Utils::Utf8ToWide(Utils::CreateGuidString()) + L"}";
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

  const std::string log = installer.LogText();
  for (const char* line : {"CInstallApp::_RunMsiInstall, MSI upgrade guid empty", "CInstallApp::_RunUninstallMsi, MSI upgrade guid empty",
                           "ReadRegDword value=0", "new version=0,0,0,2"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

}  // namespace
