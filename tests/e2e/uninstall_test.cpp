// Stories of the uninstaller: an installation laid out as the installer leaves it, one
// command line, then the state of files, registry, shortcuts and processes after it.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/shell/shortcut_utils.h"
#include "framework/shell/update_task.h"
#include "framework/system/folder_security.h"
#include "framework/system/process_finders.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_folder_acl.h"
#include "framework/testing/test_pending_renames.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/installation_layout.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Mivo";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mivo";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const DWORD kRunTimeoutMs = 60000;
const wchar_t kShellExtensionClass[] = L"Software\\Classes\\CLSID\\{7C3B2E5A-9D41-4F6B-8A2E-3F1C5D6B7A80}";
const wchar_t kShellExtensionHandler[] =
    L"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\{7C3B2E5A-9D41-4F6B-8A2E-3F1C5D6B7A80}";

bool NoProcessLeftIn(const std::wstring& directory) {
  return e2e::WaitUntil(
      [&] {
        std::vector<CFoundProcess> processes;
        return !Utils::FindProcessesInDirectory(directory, &processes);
      },
      kRunTimeoutMs);
}

// The paths registered for the next restart after the first `before` characters of the
// list, without their "\\??\\" prefix.
std::vector<std::wstring> PendingPathsSince(size_t before) {
  const std::wstring pending = PendingFileRenames();
  std::vector<std::wstring> paths;
  for (size_t begin = std::min(before, pending.size()); begin < pending.size();) {
    size_t end = pending.find(L'|', begin);
    if (end == std::wstring::npos) end = pending.size();
    const std::wstring entry = pending.substr(begin, end - begin);
    const size_t colon = entry.find(L':');
    if (colon != std::wstring::npos && colon > 0) paths.push_back(entry.substr(colon - 1));
    begin = end + 1;
  }
  return paths;
}

// A per-user installation in a folder with spaces and letters outside ASCII.
class UninstallStory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(uninstaller_.empty());
    ASSERT_TRUE(NoProcessLeftIn(root_));
    Utils::DeleteDirectory(root_, false);
    Utils::DeleteDirectory(roaming_data_, false);
    DeleteFileW(launch_log_.c_str());
    log_offset_ = e2e::FileSize(e2e::UninstallerLogPath());
    if (log_offset_ < 0) log_offset_ = 0;
  }
  void TearDown() override {
    // The application started for its unregistration may still be on its way out.
    EXPECT_TRUE(NoProcessLeftIn(root_));
    layout_.reset();
    // Before the deletes by path, which would act on what a link leads to.
    for (const std::wstring& link : links_) e2e::RemoveLink(link);
    Utils::DeleteDirectory(root_, false);
    Utils::DeleteRunValue(L"Mivo");
    DeleteFileW(desktop_shortcut_.c_str());
    DeleteFileW(start_menu_shortcut_.c_str());
    Utils::DeleteDirectory(start_menu_dir_, false);
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      Utils::DeleteRegistryKey(hive, kShellExtensionClass);
      Utils::DeleteRegistryKey(hive, kShellExtensionHandler);
    }
  }

  // The shell extension as the application registers it, in the classes of the hive of
  // the installation's mode, and as another installation of the product (machine-wide
  // beside a per-user one, or the other way round) has it in the other hive.
  void RegisterShellExtensions(HKEY own_hive) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      const std::wstring dll = (hive == own_hive ? install_dir_ : outside_) + L"app\\mivo_ext.dll";
      ASSERT_TRUE(Utils::SetRegistryString(hive, kShellExtensionClass, L"app_path", dll));
      ASSERT_TRUE(Utils::SetRegistryString(hive, kShellExtensionHandler, L"x", L"mivo_ext"));
    }
  }
  bool ShellExtensionIn(HKEY hive) const {
    return e2e::RegistryKeyExists(hive, kShellExtensionClass) || e2e::RegistryKeyExists(hive, kShellExtensionHandler);
  }
  bool ShellExtensionWholeIn(HKEY hive) const {
    return e2e::RegistryKeyExists(hive, kShellExtensionClass) && e2e::RegistryKeyExists(hive, kShellExtensionHandler);
  }

  // The installation as the installer leaves it, plus what the uninstaller removes besides
  // (Run value, shortcuts, user data) and what it must leave alone.
  void LayOutInstallation(const std::wstring& ini, int mode = 1) {
    layout_.reset();  // the old layout's cleanup would take the new folder with it
    layout_ = std::make_unique<CInstallationLayout>(install_dir_);
    ASSERT_TRUE(layout_->PutUninstaller(uninstaller_));
    ASSERT_TRUE(layout_->PutLauncher(launcher_));
    ASSERT_TRUE(layout_->AddVersionDir(L"app", app_, L"Mivo.exe", L"Mivo.exe"));
    if (!ini.empty()) {
      ASSERT_TRUE(layout_->WriteLauncherIni(ini));
    }
    ASSERT_TRUE(layout_->WriteRegistryRecords(mode));
    ASSERT_TRUE(e2e::WriteTextFile(install_dir_ + L"app\\resources\\app.asar", "asar"));
    ASSERT_TRUE(e2e::WriteTextFile(install_dir_ + L"icon.ico", "icon"));
    ASSERT_TRUE(e2e::WriteTextFile(roaming_data_ + L"sdk_storage\\settings", "{}"));
    ASSERT_TRUE(e2e::WriteTextFile(roaming_data_ + L"Local Storage\\leveldb", "data"));
    ASSERT_TRUE(e2e::WriteTextFile(local_data_ + L"channel_name", "301"));
    Utils::SetRunValue(L"Mivo", L"\"" + install_dir_ + L"Mivo.exe\" --autorun");
    const std::wstring launcher = install_dir_ + L"Mivo.exe";
    ASSERT_TRUE(Utils::CreateShortcut(launcher, L"", desktop_shortcut_, nullptr, nullptr));
    ASSERT_TRUE(Utils::CreateShortcut(launcher, L"", start_menu_shortcut_, nullptr, nullptr));
    Utils::EnsureDirectory(start_menu_dir_, false);
    ASSERT_TRUE(Utils::CreateShortcut(launcher, L"--command=run_uninstall",
                                      Utils::JoinPath(start_menu_dir_, L"Uninstall Mivo.lnk"),
                                      nullptr, nullptr));
  }

  // Runs the installed uninstaller and waits for the copy that does the work; or, given
  // one, runs a copy in the temporary folder, which does the work itself. A per-user
  // installation is removed as its user, not elevated; a machine-wide one elevated.
  void Uninstall(const std::wstring& arguments, e2e::Rights rights = e2e::Rights::kNotElevated,
                 const std::wstring& copy = std::wstring()) {
    const int64_t log_size = e2e::FileSize(e2e::UninstallerLogPath());
    e2e::CProgram first;
    // Started beside the installation, so that a path it wrongly takes as relative stays
    // in the test's folder rather than the build tree.
    ASSERT_TRUE(first.Start(copy.empty() ? install_dir_ + L"uninstall.exe" : copy, arguments, root_, rights));
    int code = -1;
    ASSERT_TRUE(first.Wait(kRunTimeoutMs, &code));
    EXPECT_EQ(0, code);
    if (copy.empty()) {
      ASSERT_TRUE(e2e::WaitForUninstallerCopy(first.pid(), log_size, kRunTimeoutMs)) << NewLogLines();
    }
  }

  std::string NewLogLines() const {
    const std::string log = e2e::ReadTextFile(e2e::UninstallerLogPath());
    return log.size() > static_cast<size_t>(log_offset_) ? log.substr(log_offset_) : std::string();
  }

  bool Registered() const {
    return e2e::RegistryKeyExists(HKEY_CURRENT_USER, kProductKey) ||
           e2e::RegistryKeyExists(HKEY_CURRENT_USER, kUninstallKey) ||
           !e2e::RegistryString(HKEY_CURRENT_USER, kRunKey, L"Mivo").empty();
  }
  bool AnyShortcut() const {
    return e2e::PathExists(desktop_shortcut_) || e2e::PathExists(start_menu_shortcut_) ||
           e2e::PathExists(start_menu_dir_);
  }
  // The shortcuts still there, for a failure message.
  std::string ShortcutsLeft() const {
    std::string left;
    for (const std::wstring& path : {desktop_shortcut_, start_menu_shortcut_, start_menu_dir_,
                                     Utils::JoinPath(start_menu_dir_, L"Uninstall Mivo.lnk")}) {
      if (e2e::PathExists(path)) left += Utils::WideToUtf8(path) + " is left\n";
    }
    return left;
  }

  const std::wstring uninstaller_ = TestPathFromEnv(L"ORVEL_UNINSTALLER");
  const std::wstring launcher_ = TestPathFromEnv(L"ORVEL_LAUNCHER");
  const std::wstring app_ = TestPathFromEnv(L"ORVEL_STAND_IN_APP");
  const std::wstring root_ = Utils::GetLocalAppDataPath(L"Orvel T\u00ebst Pr\u00f6grams");
  // A test may lay the installation out elsewhere (a folder the user picked).
  std::wstring install_dir_ = root_ + L"\\Mivo \u30a2\u30d7\u30ea\\";
  const std::wstring outside_ = root_ + L"\\victim\\";
  const std::wstring roaming_data_ = Utils::GetAppDataPath(L"Mivo\\User Data\\");
  const std::wstring local_data_ = Utils::GetLocalAppDataPath(L"Mivo\\User Data\\");
  const std::wstring desktop_shortcut_ = Utils::GetDesktopPath(L"Mivo.lnk");
  const std::wstring start_menu_shortcut_ = Utils::GetProgramsPath(L"Mivo.lnk");
  const std::wstring start_menu_dir_ = Utils::GetProgramsPath(L"Mivo");
  // The stand-in application records each start there; the uninstaller's processes
  // inherit the variable.
  const std::wstring launch_log_ = Utils::GetTempDirPath(L"orvel-uninstall-story-launches.log");
  CScopedEnvVar launch_log_variable_{L"ORVEL_APP_LAUNCH_LOG", launch_log_};
  int64_t log_offset_ = 0;
  std::unique_ptr<CInstallationLayout> layout_;
  // Links a test planted (Linux links: only Linux removes them without their targets).
  std::vector<std::wstring> links_;
};

TEST_F(UninstallStory, QuietUninstallLeavesNothingOfTheProduct) {
  LayOutInstallation(L"app");
  RegisterShellExtensions(HKEY_CURRENT_USER);
  ASSERT_TRUE(Registered());
  ASSERT_TRUE(AnyShortcut());

  Uninstall(L"--quiet --disallow_encode_log");

  EXPECT_FALSE(e2e::PathExists(install_dir_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(AnyShortcut()) << ShortcutsLeft() << NewLogLines();
  EXPECT_FALSE(ShellExtensionIn(HKEY_CURRENT_USER)) << NewLogLines();
  EXPECT_TRUE(ShellExtensionWholeIn(HKEY_LOCAL_MACHINE)) << NewLogLines();
  EXPECT_FALSE(e2e::PathExists(roaming_data_));
  // The installer's and launcher's data folder stays.
  EXPECT_TRUE(e2e::PathExists(local_data_ + L"channel_name"));
  // The application was asked to undo its own registrations first.
  const std::string launches = e2e::ReadTextFile(launch_log_);
  EXPECT_NE(std::string::npos, launches.find("--type=unregistry-web-browser")) << launches;
  const std::string log = NewLogLines();
  EXPECT_NE(std::string::npos, log.find("unregistry-web-browser done.")) << log;
  EXPECT_NE(std::string::npos, log.find("install mode type: 1")) << log;
  EXPECT_NE(std::string::npos, log.find("UninstallUtils::Uninstall success")) << log;
}

// Links planted at the names of the desktop and start-menu shortcuts, to a file of the
// user's: the uninstall deletes nothing through them, and the rest of the product goes.
TEST_F(UninstallStory, LinksAtTheShortcutNamesKeepWhatTheyPointAt) {
  LayOutInstallation(L"app");
  const std::wstring victim = outside_ + L"victim.txt";
  ASSERT_TRUE(e2e::WriteTextFile(victim, "keep"));
  for (const std::wstring& link : {desktop_shortcut_, start_menu_shortcut_}) {
    ASSERT_TRUE(DeleteFileW(link.c_str()));
    links_.push_back(link);
    // A link to a file shows as a plain file, with no reparse point.
    e2e::MakeLink(link, victim);
    ASSERT_TRUE(e2e::PathExists(link)) << Utils::WideToUtf8(link);
  }

  Uninstall(L"--quiet --disallow_encode_log");

  EXPECT_EQ("keep", e2e::ReadTextFile(victim)) << NewLogLines();
  EXPECT_FALSE(e2e::PathExists(install_dir_));
  EXPECT_FALSE(e2e::PathExists(start_menu_dir_));
  EXPECT_FALSE(Registered());
}

TEST_F(UninstallStory, MachineWideRecordsAndCommonShortcutsGo) {
  // The installation registered for all users, with the common shortcuts.
  LayOutInstallation(L"app", 2);
  const std::wstring common_desktop = Utils::GetCommonDesktopPath(L"Mivo.lnk");
  const std::wstring common_start_menu = Utils::GetCommonProgramsPath(L"Mivo.lnk");
  ASSERT_TRUE(Utils::CreateShortcut(install_dir_ + L"Mivo.exe", L"", common_desktop, nullptr, nullptr));
  ASSERT_TRUE(Utils::CreateShortcut(install_dir_ + L"Mivo.exe", L"", common_start_menu, nullptr, nullptr));
  RegisterShellExtensions(HKEY_LOCAL_MACHINE);

  Uninstall(L"--quiet", e2e::Rights::kElevated);

  EXPECT_FALSE(e2e::RegistryKeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  EXPECT_FALSE(e2e::RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(ShellExtensionIn(HKEY_LOCAL_MACHINE)) << NewLogLines();
  EXPECT_TRUE(ShellExtensionWholeIn(HKEY_CURRENT_USER)) << NewLogLines();
  EXPECT_FALSE(e2e::PathExists(common_desktop));
  EXPECT_FALSE(e2e::PathExists(common_start_menu));
  EXPECT_FALSE(e2e::PathExists(install_dir_));
  EXPECT_NE(std::string::npos, NewLogLines().find("install mode type: 2"));
  DeleteFileW(common_desktop.c_str());
  DeleteFileW(common_start_menu.c_str());
}

// Without the launcher ini, or with a folder of its name, the folder is no installation
// the uninstaller can vouch for.
TEST_F(UninstallStory, WithoutLauncherIniOnlyRegistryAndShortcutsGo) {
  for (const bool ini_folder : {false, true}) {
    SCOPED_TRACE(ini_folder ? "Mivo.ini is a folder" : "no Mivo.ini");
    // The application started for its unregistration may still be on its way out.
    ASSERT_TRUE(NoProcessLeftIn(root_));
    LayOutInstallation(L"");
    if (ini_folder) {
      ASSERT_TRUE(Utils::EnsureDirectory(install_dir_ + L"Mivo.ini", false));
    }

    Uninstall(L"--quiet");

    EXPECT_FALSE(Registered());
    EXPECT_FALSE(AnyShortcut()) << ShortcutsLeft() << NewLogLines();
    EXPECT_TRUE(e2e::PathExists(install_dir_ + L"app\\resources\\app.asar"));
    EXPECT_TRUE(e2e::PathExists(install_dir_ + L"Mivo.exe"));
    EXPECT_TRUE(e2e::PathExists(roaming_data_ + L"Local Storage\\leveldb"));
    EXPECT_NE(std::string::npos, NewLogLines().find("unsafe to delete install directory, remove registry and shortcuts only."));
  }
}

// Links, the launcher ini and the command line of an elevated run are the user's to plant
// or write: whatever they name outside the installation is neither deleted, nor ended,
// nor started. So is a machine-wide record of a folder that cannot be an installation.
// Each case has a victim folder with a bystander process running from it.
TEST_F(UninstallStory, NothingOutsideTheInstallationIsDeletedEndedOrStarted) {
  const std::wstring roaming_link = Utils::GetAppDataPath(L"Mivo\\User Data");
  const std::wstring ext_link = Utils::GetTempDirPath(L"mivo_ext");
  const std::wstring root_victim = L"C:\\orvel-victim-" + Utils::GetCurrentProcessIdString() + L"\\";
  // Started as the copy that the installed uninstaller would start.
  const std::wstring copy = Utils::GetTempDirPath(L"unst-boundary-copied.exe");
  std::vector<std::wstring> links;
  const auto link = [&](const std::wstring& path, const std::wstring& target) {
    links.push_back(path);
    return e2e::MakeLink(path, target);
  };
  using Plant = std::function<void(const std::wstring& victim)>;
  const struct {
    const char* name;
    int mode;
    std::wstring victim;
    Plant plant;
    std::wstring arguments;
    bool removed;
    const char* log_line;
  } cases[] = {
      {"user data folder is a link out of the roaming folder", 2, outside_,
       [&](const std::wstring& victim) {
         Utils::DeleteDirectory(roaming_data_, false);
         ASSERT_TRUE(link(roaming_link, victim));
       },
       L"--quiet", true, "leads out of the roaming folder, won't delete"},
      {"mivo_ext is a link out of the temporary folder", 1, outside_,
       [&](const std::wstring& victim) { ASSERT_TRUE(link(ext_link, victim)); },
       L"--quiet", true, "leads out of the temporary folder, won't delete"},
      {"launcher ini names the victim by a relative path", 1, outside_,
       [&](const std::wstring&) { ASSERT_TRUE(layout_->WriteLauncherIni(L"..\\victim")); },
       L"--quiet", true, "is not a directory name, skip"},
      {"launcher ini names the victim by its full path", 1, outside_,
       [&](const std::wstring& victim) { ASSERT_TRUE(layout_->WriteLauncherIni(victim)); },
       L"--quiet", true, "is not a directory name, skip"},
      {"elevated run given the victim as its source", 2, outside_,
       [&](const std::wstring& victim) {
         ASSERT_TRUE(e2e::WriteTextFile(victim + L"Mivo.ini", "app"));
         ASSERT_TRUE(CopyFileW(uninstaller_.c_str(), copy.c_str(), FALSE));
       },
       L"--quiet --source_path=\"" + outside_ + L"uninstall.exe\"", true,
       "elevated, machine-wide install directory"},
      {"source names a drive root", 1, root_victim,
       [&](const std::wstring&) {
         ASSERT_TRUE(e2e::WriteTextFile(L"C:\\Mivo.ini", "app"));
         ASSERT_TRUE(CopyFileW(uninstaller_.c_str(), copy.c_str(), FALSE));
       },
       L"--quiet --source_path=C:\\uninstall.exe", false, "is no installation, nothing removed"},
      {"machine-wide record names a drive root", 2, root_victim,
       [&](const std::wstring&) {
         ASSERT_TRUE(e2e::WriteTextFile(L"C:\\Mivo.ini", "app"));
         ASSERT_TRUE(Utils::SetRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"InstallDir", L"C:\\"));
       },
       L"--quiet", false, "is no installation, nothing removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NoProcessLeftIn(root_));
    LayOutInstallation(L"app", c.mode);
    e2e::CVictimFolder victim(c.victim, app_);
    const std::wstring bystander = victim.path() + L"bystander.exe";
    ASSERT_TRUE(CopyFileW(TestPathFromEnv(L"ORVEL_PROCESS_HELPER").c_str(), bystander.c_str(), FALSE));
    e2e::CProgram running;
    ASSERT_TRUE(running.Start(bystander, L"wait x"));
    c.plant(victim.path());
    DeleteFileW(launch_log_.c_str());
    log_offset_ = e2e::FileSize(e2e::UninstallerLogPath());

    Uninstall(c.arguments, c.mode == 2 ? e2e::Rights::kElevated : e2e::Rights::kNotElevated,
              e2e::PathExists(copy) ? copy : std::wstring());

    EXPECT_EQ("", victim.Missing()) << NewLogLines();
    EXPECT_TRUE(running.Running());
    const std::string launches = e2e::ReadTextFile(launch_log_);
    EXPECT_EQ(std::string::npos, launches.find("orvel-victim")) << launches;
    EXPECT_EQ(std::string::npos, launches.find("\\\\victim\\\\")) << launches;
    EXPECT_EQ(!c.removed, e2e::PathExists(install_dir_ + L"app\\Mivo.exe"));
    EXPECT_NE(std::string::npos, NewLogLines().find(c.log_line)) << NewLogLines();

    running.Kill();
    for (const std::wstring& planted : links) e2e::RemoveLink(planted);
    links.clear();
    DeleteFileW(copy.c_str());
    DeleteFileW(L"C:\\Mivo.ini");
  }
}

// APPDATA naming another user's roaming folder (a stand-in outside the profile, as an
// elevated run inherits it from the user's environment): nothing in that user data is
// ended or deleted.
TEST_F(UninstallStory, RoamingFolderOutsideTheProfileIsLeftWhole) {
  LayOutInstallation(L"app");
  const std::wstring other = L"C:\\orvel-other-profile-" + Utils::GetCurrentProcessIdString() + L"\\";
  const std::wstring other_data = other + L"AppData\\Roaming\\Mivo\\User Data\\";
  ASSERT_TRUE(e2e::WriteTextFile(other_data + L"sdk_storage\\settings", "{}"));
  ASSERT_TRUE(e2e::WriteTextFile(other_data + L"Local Storage\\leveldb", "data"));
  {
    CScopedEnvVar roaming(L"APPDATA", other + L"AppData\\Roaming");
    Uninstall(L"--quiet --disallow_encode_log", e2e::Rights::kElevated);
  }
  const std::string log = NewLogLines();
  EXPECT_TRUE(e2e::PathExists(other_data + L"sdk_storage\\settings")) << log;
  EXPECT_TRUE(e2e::PathExists(other_data + L"Local Storage\\leveldb")) << log;
  EXPECT_NE(std::string::npos, log.find("not removed, roaming folder outside the trusted root")) << log;
  EXPECT_FALSE(Registered());
  Utils::DeleteDirectory(other, false);
}

TEST_F(UninstallStory, VersionDirectoryInUseIsReportedAndTheRestIsConsistent) {
  LayOutInstallation(L"app");
  // A program whose current directory is inside keeps the directory from moving, as an
  // open file does on Windows.
  e2e::CProgram holder;
  ASSERT_TRUE(holder.Start(TestPathFromEnv(L"ORVEL_PROCESS_HELPER"), L"wait x", install_dir_ + L"app"));

  Uninstall(L"--quiet");

  const std::string log = NewLogLines();
  EXPECT_NE(std::string::npos, log.find("[uninstall] unsafe to delete install directory.")) << log;
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(AnyShortcut()) << ShortcutsLeft() << NewLogLines();
  EXPECT_FALSE(e2e::PathExists(install_dir_ + L"app\\Mivo.exe"));
  EXPECT_FALSE(e2e::PathExists(install_dir_ + L"Mivo.exe"));
  EXPECT_FALSE(e2e::PathExists(install_dir_ + L"Mivo.ini"));
  EXPECT_FALSE(e2e::PathExists(install_dir_ + L"uninstall.exe"));
}

// The message box as Xvfb shows it: the screen is captured, the box cut out by its window
// rectangle and measured: its size, and dark pixels where the text is drawn.
struct BoxPicture {
  int width = 0;
  int height = 0;
  double dark_fraction = 0;
};

BoxPicture CaptureBox(HWND box, const std::string& name) {
  RECT rect = {};
  GetWindowRect(box, &rect);
  const std::string folder = Utils::WideToUtf8(Utils::GetEnvVar(L"ORVEL_E2E_ARTIFACTS"));
  const std::string screen = folder + "/" + name + "_screen.png";
  const std::string cut = folder + "/" + name + ".png";
  char geometry[64];
  snprintf(geometry, sizeof(geometry), "%ldx%ld+%ld+%ld", rect.right - rect.left,
           rect.bottom - rect.top, rect.left, rect.top);
  const std::string command = "mkdir -p '" + folder + "' && import -window root '" + screen +
                              "' && /usr/bin/convert '" + screen + "' -crop " + geometry +
                              " +repage '" + cut + "' && /usr/bin/convert '" + cut +
                              "' -colorspace gray -threshold 50% -negate -format '%w %h %[fx:mean]' info:";
  std::wstring output_file = L"Z:" + Utils::Utf8ToWide(folder + "/" + name + ".txt");
  std::replace(output_file.begin(), output_file.end(), L'/', L'\\');
  const std::string output = e2e::RunLinuxShell(command, output_file, kRunTimeoutMs);
  BoxPicture picture;
  sscanf(output.c_str(), "%d %d %lf", &picture.width, &picture.height, &picture.dark_fraction);
  return picture;
}

// The first box with this caption and text, from any process: the copy shows the last.
HWND WaitForBoxSaying(const std::wstring& caption, const std::wstring& text) {
  HWND found = nullptr;
  e2e::WaitUntil(
      [&] {
        for (HWND box : e2e::MessageBoxesOf(0)) {
          if (e2e::WindowText(box) == caption && e2e::MessageBoxText(box) == text) found = box;
        }
        return found != nullptr;
      },
      kRunTimeoutMs);
  return found;
}

TEST_F(UninstallStory, ConfirmationDecidesAndTheLastBoxReportsTheRemoval) {
  LayOutInstallation(L"app");

  // No: nothing changes.
  e2e::CProgram declined;
  ASSERT_TRUE(declined.Start(install_dir_ + L"uninstall.exe", L"--lang=en", L"", e2e::Rights::kNotElevated));
  HWND box = e2e::WaitForMessageBox(declined.pid(), kRunTimeoutMs);
  ASSERT_TRUE(box);
  EXPECT_EQ(L"Mivo", e2e::WindowText(box));
  EXPECT_EQ(L"Uninstall Mivo?", e2e::MessageBoxText(box));
  EXPECT_TRUE(GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO));
  const BoxPicture picture = CaptureBox(box, "uninstall_confirmation");
  RECT rect = {};
  GetWindowRect(box, &rect);
  EXPECT_EQ(rect.right - rect.left, picture.width);
  EXPECT_EQ(rect.bottom - rect.top, picture.height);
  // Text, buttons and frame are drawn; a blank or black capture fails either bound.
  EXPECT_GT(picture.dark_fraction, 0.01);
  EXPECT_LT(picture.dark_fraction, 0.5);
  ASSERT_TRUE(e2e::PressButton(box, IDNO));
  int code = -1;
  ASSERT_TRUE(declined.Wait(kRunTimeoutMs, &code));
  EXPECT_EQ(0, code);
  EXPECT_NE(std::string::npos, NewLogLines().find("CUninstallApp::_RunUninstall user abort uninstall process"));
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(e2e::PathExists(install_dir_ + L"app\\Mivo.exe"));
  EXPECT_TRUE(e2e::RunningImagesEndingWith(L"-copied.exe").empty());

  // Yes: the copy removes the installation and says so.
  const int64_t log_size = e2e::FileSize(e2e::UninstallerLogPath());
  e2e::CProgram accepted;
  ASSERT_TRUE(accepted.Start(install_dir_ + L"uninstall.exe", L"--lang=en", L"", e2e::Rights::kNotElevated));
  box = e2e::WaitForMessageBox(accepted.pid(), kRunTimeoutMs);
  ASSERT_TRUE(box);
  ASSERT_TRUE(e2e::PressButton(box, IDYES));
  ASSERT_TRUE(accepted.Wait(kRunTimeoutMs, &code));
  HWND done = WaitForBoxSaying(L"Mivo", L"Mivo uninstalled");
  ASSERT_TRUE(done);
  // The copy that did the work runs from a folder of its own below the temporary folder.
  // One look at the process list can miss a running process on a loaded machine.
  std::vector<std::wstring> copies;
  e2e::WaitUntil([&] { return (copies = e2e::RunningImagesEndingWith(L"-copied.exe")).size() == 1; },
                 kRunTimeoutMs);
  ASSERT_EQ(1u, copies.size());
  const std::wstring copy_folder = Utils::GetDirectoryPart(copies[0]);
  EXPECT_EQ(0, _wcsicmp(Utils::GetTempDirPath(L"").c_str(),
                        Utils::GetDirectoryPart(copy_folder).c_str()))
      << Utils::WideToUtf8(copies[0]);
  EXPECT_EQ(0u, Utils::GetFileNamePart(copy_folder, true).find(L"unst"));
  EXPECT_FALSE(e2e::PathExists(install_dir_));
  EXPECT_FALSE(Registered());
  ASSERT_TRUE(e2e::PressButton(done, IDOK));
  ASSERT_TRUE(e2e::WaitForUninstallerCopy(accepted.pid(), log_size, kRunTimeoutMs));
}

// The lines of the launch log that record the application's unregistration.
std::vector<std::string> UnregistrationLaunches(const std::string& launches) {
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < launches.size();) {
    size_t end = launches.find('\n', begin);
    if (end == std::string::npos) end = launches.size();
    const std::string line = launches.substr(begin, end - begin);
    if (line.find("--type=unregistry-web-browser") != std::string::npos) lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// The folder of a second disk, D:, which the test maps to a folder of its own.
class PickedDisk {
 public:
  PickedDisk() { Utils::DeleteDirectory(folder_, false); }
  ~PickedDisk() {
    if (mapped_) e2e::UnmapDriveLetter(L'D');
    Utils::DeleteDirectory(folder_, false);
  }
  bool Map() {
    return Utils::EnsureDirectory(folder_, false) && (mapped_ = e2e::MapDriveLetter(L'D', folder_));
  }

 private:
  const std::wstring folder_ = L"C:\\orvel-test-disk-d-" + Utils::GetCurrentProcessIdString();
  bool mapped_ = false;
};

// An administrator's uninstaller (UAC off, the built-in Administrator, an elevated shell,
// a deployment tool; any Wine user) removes the user's own installation, confirmed or
// quiet, as a standard user's does: in local app data or in a folder the user picked on
// another disk. It starts the application's unregistration with the user's rights.
TEST_F(UninstallStory, AnAdministratorRemovesThePerUserInstallation) {
  PickedDisk disk;
  ASSERT_TRUE(disk.Map());
  const std::wstring local_dir = install_dir_;
  for (const std::wstring& folder : {local_dir, std::wstring(L"D:\\Apps\\Mivo\\")}) {
    for (const bool quiet : {true, false}) {
      SCOPED_TRACE(Utils::WideToUtf8(folder) + (quiet ? " quiet" : " confirmed"));
      ASSERT_TRUE(NoProcessLeftIn(root_));
      ASSERT_TRUE(NoProcessLeftIn(L"D:\\Apps"));
      install_dir_ = folder;
      LayOutInstallation(L"app");
      RegisterShellExtensions(HKEY_CURRENT_USER);
      ASSERT_TRUE(Registered());
      ASSERT_TRUE(AnyShortcut());
      DeleteFileW(launch_log_.c_str());
      log_offset_ = e2e::FileSize(e2e::UninstallerLogPath());

      if (quiet) {
        Uninstall(L"--quiet --disallow_encode_log", e2e::Rights::kElevated);
      } else {
        e2e::CProgram first;
        ASSERT_TRUE(first.Start(install_dir_ + L"uninstall.exe", L"--lang=en --disallow_encode_log", root_,
                                e2e::Rights::kElevated));
        HWND box = e2e::WaitForMessageBox(first.pid(), kRunTimeoutMs);
        ASSERT_TRUE(box);
        EXPECT_EQ(L"Uninstall Mivo?", e2e::MessageBoxText(box));
        ASSERT_TRUE(e2e::PressButton(box, IDYES));
        ASSERT_TRUE(first.Wait(kRunTimeoutMs));
        HWND done = WaitForBoxSaying(L"Mivo", L"Mivo uninstalled");
        ASSERT_TRUE(done) << NewLogLines();
        ASSERT_TRUE(e2e::PressButton(done, IDOK));
        ASSERT_TRUE(e2e::WaitForUninstallerCopy(first.pid(), log_offset_, kRunTimeoutMs)) << NewLogLines();
      }

      const std::string log = NewLogLines();
      EXPECT_FALSE(e2e::PathExists(install_dir_)) << log;
      EXPECT_FALSE(Registered()) << log;
      EXPECT_FALSE(AnyShortcut()) << ShortcutsLeft() << log;
      EXPECT_FALSE(ShellExtensionIn(HKEY_CURRENT_USER)) << log;
      EXPECT_TRUE(ShellExtensionWholeIn(HKEY_LOCAL_MACHINE)) << log;
      EXPECT_FALSE(e2e::PathExists(roaming_data_)) << log;
      EXPECT_TRUE(e2e::PathExists(local_data_ + L"channel_name"));
      EXPECT_NE(std::string::npos, log.find("elevated, per-user install directory")) << log;
      EXPECT_NE(std::string::npos, log.find("install mode type: 1")) << log;
      // Wine gives no standard desktop user's token: the restricted one is used.
      const std::vector<std::string> launches = UnregistrationLaunches(e2e::ReadTextFile(launch_log_));
      ASSERT_EQ(1u, launches.size()) << log;
      EXPECT_NE(std::string::npos, launches[0].find("\"administrator\": false")) << launches[0];
      EXPECT_NE(std::string::npos, log.find("started with the restricted token")) << log;
    }
  }
  EXPECT_TRUE(e2e::PathExists(L"D:\\Apps"));
  install_dir_ = local_dir;
}

// The command line and the per-user record are the user's to write: an administrator's
// uninstaller takes neither a folder the record does not name, nor one the record names
// through a link. It removes nothing, says so, and leaves no copy of itself for good.
TEST_F(UninstallStory, AnAdministratorRefusesWhatIsNotTheUsersOwnInstallation) {
  const std::wstring linked = root_ + L"\\linked\\";
  const std::wstring root_victim = L"C:\\orvel-victim-" + Utils::GetCurrentProcessIdString() + L"\\";
  const wchar_t kNothingRemoved[] =
      L"This is not the installation the uninstaller can remove. Nothing was removed.";
  const struct {
    const char* name;
    std::wstring victim;
    std::wstring record;  // the per-user InstallDir; empty: the installation's own
    std::wstring source;  // the folder source_path names; empty: the installed uninstaller
    bool link;            // source is a link to the victim
    bool quiet;
    const char* log_line;
  } cases[] = {
      {"a copy given another folder than the record", outside_, L"", outside_, false, false,
       "not the per-user install directory"},
      {"the installed uninstaller, the record names another folder", outside_, outside_, L"", false, false,
       "not the per-user install directory"},
      {"the installed uninstaller, quiet", outside_, outside_, L"", false, true,
       "not the per-user install directory"},
      {"record and source a link to another folder", root_victim, linked, linked, true, true,
       "not held: a link on the path"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NoProcessLeftIn(root_));
    LayOutInstallation(L"app");
    e2e::CVictimFolder victim(c.victim, app_);
    ASSERT_TRUE(e2e::WriteTextFile(victim.path() + L"Mivo.ini", "app"));
    // The link's own name, without the trailing backslash of the folder it stands for.
    const std::wstring link_name = c.source.empty() ? L"" : c.source.substr(0, c.source.size() - 1);
    if (c.link) {
      ASSERT_TRUE(e2e::MakeLink(link_name, victim.path()));
    }
    if (!c.record.empty()) {
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kProductKey, L"InstallDir", c.record));
    }
    // A copy the user made in a folder of the user's TEMP, with a file of the user's at the
    // name of the log an elevated run's own folder holds.
    const std::wstring copy_folder = Utils::GetTempDirPath(L"unst-per-user-" + std::to_wstring(++index));
    const std::wstring copy = copy_folder + L"\\Mivo-copied.exe";
    const std::wstring planted_log = copy_folder + L"\\Mivo-uninstaller.log";
    std::wstring program = install_dir_ + L"uninstall.exe";
    std::wstring arguments = L"--lang=en --disallow_encode_log";
    if (!c.source.empty()) {
      ASSERT_TRUE(Utils::EnsureDirectory(copy_folder, false));
      ASSERT_TRUE(e2e::WriteTextFile(planted_log, "the user's"));
      ASSERT_TRUE(CopyFileW(uninstaller_.c_str(), copy.c_str(), FALSE));
      program = copy;
      arguments += L" --source_path=\"" + c.source + L"uninstall.exe\"";
    }
    if (c.quiet) arguments = L"--quiet " + arguments;
    log_offset_ = e2e::FileSize(e2e::UninstallerLogPath());
    const size_t pending_before = PendingFileRenames().size();

    e2e::CProgram run;
    ASSERT_TRUE(run.Start(program, arguments, root_, e2e::Rights::kElevated));
    if (c.source.empty() && !c.quiet) {
      HWND confirm = e2e::WaitForMessageBox(run.pid(), kRunTimeoutMs);
      ASSERT_TRUE(confirm);
      ASSERT_TRUE(e2e::PressButton(confirm, IDYES));
    }
    if (!c.quiet) {
      HWND box = WaitForBoxSaying(L"Mivo", kNothingRemoved);
      ASSERT_TRUE(box) << NewLogLines();
      ASSERT_TRUE(e2e::PressButton(box, IDOK));
    }
    int code = -1;
    ASSERT_TRUE(run.Wait(kRunTimeoutMs, &code));
    EXPECT_EQ(0, code);
    if (c.source.empty()) {
      ASSERT_TRUE(e2e::WaitForUninstallerCopy(run.pid(), log_offset_, kRunTimeoutMs)) << NewLogLines();
    }

    const std::string log = NewLogLines();
    EXPECT_EQ("", victim.Missing()) << log;
    EXPECT_TRUE(e2e::PathExists(install_dir_ + L"app\\Mivo.exe")) << log;
    EXPECT_TRUE(e2e::RegistryKeyExists(HKEY_CURRENT_USER, kProductKey));
    EXPECT_TRUE(e2e::RegistryKeyExists(HKEY_CURRENT_USER, kUninstallKey));
    EXPECT_TRUE(e2e::PathExists(desktop_shortcut_));
    EXPECT_TRUE(e2e::PathExists(roaming_data_ + L"Local Storage\\leveldb"));
    EXPECT_NE(std::string::npos, log.find(c.log_line)) << log;
    EXPECT_NE(std::string::npos, log.find("is no installation, nothing removed")) << log;
    EXPECT_NE(std::string::npos, log.find("CUninstallApp::Run result=-16")) << log;
    EXPECT_EQ(std::string::npos, log.find("Unsafe to delete install directory")) << log;
    // The refusing copy goes at the next restart, with its own folder when it has one
    // (the copy the installed uninstaller made); the installed uninstaller stays.
    const std::wstring pending = PendingFileRenames().substr(pending_before);
    std::vector<std::wstring> copies;
    for (const std::wstring& path : PendingPathsSince(pending_before)) {
      if (Utils::EndsWith(path, L"-copied.exe")) copies.push_back(path);
    }
    ASSERT_EQ(1u, copies.size()) << Utils::WideToUtf8(pending);
    if (!c.source.empty()) {
      EXPECT_EQ(0, _wcsicmp(copy.c_str(), copies[0].c_str())) << Utils::WideToUtf8(pending);
      EXPECT_NE(std::wstring::npos, pending.find(copy_folder + L"|")) << Utils::WideToUtf8(pending);
      EXPECT_EQ(std::wstring::npos, pending.find(planted_log)) << Utils::WideToUtf8(pending);
    } else {
      std::wstring folder = Utils::GetDirectoryPart(copies[0]);
      folder.pop_back();
      EXPECT_EQ(0u, Utils::GetFileNamePart(folder, true).find(L"unst")) << Utils::WideToUtf8(folder);
      EXPECT_NE(std::wstring::npos, pending.find(folder + L"|")) << Utils::WideToUtf8(pending);
    }
    EXPECT_EQ(std::wstring::npos, pending.find(install_dir_)) << Utils::WideToUtf8(pending);

    if (c.link) e2e::RemoveLink(link_name);
    DeleteFileW(copy.c_str());
    DeleteFileW(planted_log.c_str());
    RemoveDirectoryW(copy_folder.c_str());
  }
}

// A process of the user renames the installation folder (or its version folder) away and
// puts a link to another folder in its place after the elevated run has checked it: a
// Linux process, while the run waits for the application's unregistration (which takes
// its time here). The removal works only in the folder it checked and holds, and the
// other folder stays whole.
TEST_F(UninstallStory, TheUsersFolderSwappedAfterTheCheckLeadsTheRemovalNowhereElse) {
  const std::wstring racer_output = Utils::GetTempDirPath(L"orvel-uninstall-racer.txt");
  const std::wstring ready = Utils::GetTempDirPath(L"orvel-uninstall-racer.ready");
  CScopedEnvVar slow_unregistration(L"ORVEL_APP_UNREGISTER_MS", L"3000");
  const struct {
    const char* name;
    std::wstring swapped;  // below the installation folder; empty: the folder itself
  } cases[] = {{"the installation folder", L""}, {"its version folder", L"app"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NoProcessLeftIn(root_));
    LayOutInstallation(L"app");
    e2e::CVictimFolder victim(outside_, app_);
    std::wstring target = install_dir_ + c.swapped;
    if (target.back() == L'\\') target.pop_back();
    const std::string linux_target = e2e::LinuxPath(target);
    log_offset_ = e2e::FileSize(e2e::UninstallerLogPath());
    DeleteFileW(ready.c_str());
    const std::string racer =
        "touch '" + e2e::LinuxPath(ready) + "'; n=0; until tail -c +" + std::to_string(log_offset_ + 1) + " '" +
        e2e::LinuxPath(e2e::UninstallerLogPath()) +
        "' | grep -q 'unregistry-web-browser done.'; do n=$((n+1)); "
        "[ $n -gt 6000 ] && { echo timeout; exit 1; }; sleep 0.01; done; mv '" +
        linux_target + "' '" + linux_target + ".moved' && ln -s '" + e2e::LinuxPath(victim.path()) + "' '" +
        linux_target + "' && echo swapped";
    ASSERT_TRUE(e2e::StartLinuxShell(racer, racer_output));
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::PathExists(ready); }, kRunTimeoutMs));

    Uninstall(L"--quiet --disallow_encode_log", e2e::Rights::kElevated);

    const std::string raced = e2e::FinishLinuxShell(racer_output, kRunTimeoutMs);
    const std::string log = NewLogLines();
    EXPECT_NE(std::string::npos, raced.find("swapped")) << raced << log;
    EXPECT_NE(std::string::npos, log.find("elevated, per-user install directory")) << log;
    EXPECT_EQ("", victim.Missing()) << log;
    EXPECT_FALSE(Registered()) << log;
    // Under Wine a delete goes by the path its open recorded, which now leads through the
    // link: what was moved away stays rather than anything going elsewhere.
    EXPECT_TRUE(e2e::RemoveLink(target));
    Utils::DeleteDirectory(target + L".moved", false);
  }
}

// The update task's runner starts only programs of the machine-wide installation, so a
// standard user's uninstaller (a copy in the temporary folder) asks it for the installed
// uninstall.exe. Under Wine the uninstaller never elevates (the version check it trusts
// says no) and no task runs: the tests play the task, running the installation's
// launcher as the task would. Launcher and uninstaller are signed by one throwaway
// certificate, as a release is by the maker's.
class UninstallTaskStory : public UninstallStory {
 protected:
  void LayOutSignedMachineWideInstallation() {
    LayOutInstallation(L"app", 2);
    const std::wstring signed_dir = TestPathFromEnv(L"ORVEL_SIGNED_APPS");
    ASSERT_TRUE(layout_->PutUninstaller(Utils::JoinPath(signed_dir, L"uninstall_signer.exe")));
    ASSERT_TRUE(layout_->PutLauncher(Utils::JoinPath(signed_dir, L"launcher_signer.exe")));
  }
  int RunTask(const std::wstring& argument) {
    return e2e::RunProgram(layout_->Path(L"Mivo.exe"), L"--command=run_update " + argument, kRunTimeoutMs);
  }
  bool Installed() const {
    return e2e::PathExists(install_dir_ + L"app\\Mivo.exe") &&
           e2e::RegistryKeyExists(HKEY_LOCAL_MACHINE, kProductKey);
  }
  bool Removed() const {
    return !e2e::PathExists(install_dir_) && !e2e::RegistryKeyExists(HKEY_LOCAL_MACHINE, kProductKey);
  }
  // The installed uninstaller that the task started and its copy have both ended their
  // runs (the log is read from log_offset_).
  bool WaitForTaskRunsToEnd() {
    const auto runs_ended = [&] {
      const std::string lines = NewLogLines();
      size_t count = 0;
      for (size_t i = lines.find("CUninstallApp::Run result="); i != std::string::npos;
           i = lines.find("CUninstallApp::Run result=", i + 1)) {
        ++count;
      }
      return count >= 2;
    };
    return e2e::WaitUntil(runs_ended, kRunTimeoutMs) &&
           e2e::WaitUntil([] { return e2e::RunningImagesEndingWith(L"-copied.exe").empty(); },
                          kRunTimeoutMs);
  }
};

TEST_F(UninstallTaskStory, TheUpdateTaskRunsOnlyTheInstalledUninstaller) {
  LayOutSignedMachineWideInstallation();
  // What the standard user's copy asks (the uninstaller's own test shows it asks this):
  // its arguments with tried_admin_user, for the installed uninstaller.
  const std::wstring installed = install_dir_ + L"uninstall.exe";
  const std::wstring params =
      L"--quiet --disallow_encode_log --source_path=\"" + installed + L"\" --tried_admin_user";

  // The same request for a copy of the uninstaller outside the installation is refused.
  const std::wstring copy = Utils::GetTempDirPath(L"unst-task-copied.exe");
  ASSERT_TRUE(CopyFileW(installed.c_str(), copy.c_str(), FALSE));
  EXPECT_EQ(-16, RunTask(BuildTaskRunArgument(L"run_uninstall", copy, params)));
  DeleteFileW(copy.c_str());
  EXPECT_TRUE(Installed());
  EXPECT_EQ(std::string::npos, NewLogLines().find("CUninstallApp::Run")) << NewLogLines();

  // The installed uninstaller runs elevated, and its copy removes the machine-wide
  // installation.
  EXPECT_EQ(1, RunTask(BuildTaskRunArgument(L"run_uninstall", installed, params)));
  EXPECT_TRUE(e2e::WaitUntil([&] { return Removed(); }, kRunTimeoutMs)) << NewLogLines();
  EXPECT_TRUE(WaitForTaskRunsToEnd()) << NewLogLines();
  const std::string log = NewLogLines();
  EXPECT_NE(std::string::npos, log.find("elevated, machine-wide install directory")) << log;
  EXPECT_NE(std::string::npos, log.find("install mode type: 2")) << log;
}

// The run that asked the task was confirmed by its user: the installed uninstaller the
// task starts does not ask again, and its copy shows the closing box.
TEST_F(UninstallTaskStory, TheElevatedRunIsNotConfirmedAgain) {
  LayOutSignedMachineWideInstallation();
  const std::wstring params = L"--lang=en --source_path=\"" + install_dir_ + L"uninstall.exe\" --tried_admin_user";
  EXPECT_EQ(1, RunTask(BuildTaskRunArgument(L"run_uninstall", install_dir_ + L"uninstall.exe", params)));
  HWND done = WaitForBoxSaying(L"Mivo", L"Mivo uninstalled");
  ASSERT_TRUE(done) << NewLogLines();
  EXPECT_TRUE(Removed());
  EXPECT_EQ(std::string::npos, NewLogLines().find("user abort uninstall process"));
  ASSERT_TRUE(e2e::PressButton(done, IDOK));
  EXPECT_TRUE(WaitForTaskRunsToEnd()) << NewLogLines();
}

// The caller of the task ends a value of its own in a backslash, so that the switch map
// once took the quote after it for an escaped one and read the caller's source_path in
// place of the copy's: a folder of the user's, recorded as the per-user installation,
// whose main program the elevated uninstaller would start. The runner refuses the run,
// and a copy given source_path twice refuses too: nothing starts, nothing goes.
TEST_F(UninstallTaskStory, ACallersSourcePathIsNeitherHiddenNorTaken) {
  LayOutSignedMachineWideInstallation();
  const std::wstring installed = install_dir_ + L"uninstall.exe";
  e2e::CVictimFolder mine(root_ + L"\\Mine", app_);
  ASSERT_TRUE(CopyFileW(app_.c_str(), (mine.path() + L"uninstall.exe").c_str(), FALSE));
  ASSERT_TRUE(e2e::WriteTextFile(mine.path() + L"Mivo.ini", "app"));
  ASSERT_TRUE(Utils::EnsureDirectory(mine.path() + L"app", false));
  ASSERT_TRUE(CopyFileW(app_.c_str(), (mine.path() + L"app\\Mivo.exe").c_str(), FALSE));
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, kProductKey, L"InstallDir", mine.path()));
  const std::wstring attack = L"--quiet --tried_admin_user --source_path=" + mine.path() +
                              L"uninstall.exe --x=\"a b\\\\\"";

  EXPECT_EQ(-16, RunTask(BuildTaskRunArgument(L"run_uninstall", installed, attack)));
  EXPECT_EQ(std::string::npos, NewLogLines().find("CUninstallApp::Run")) << NewLogLines();

  // The copy's command line as an older uninstaller built it: the caller's arguments, then
  // the copy's source_path.
  const std::wstring copy = Utils::GetTempDirPath(L"unst-twice-copied.exe");
  ASSERT_TRUE(CopyFileW(installed.c_str(), copy.c_str(), FALSE));
  Uninstall(L"--disallow_encode_log " + attack + L" --source_path=\"" + installed + L"\"", e2e::Rights::kElevated,
            copy);
  const std::string log = NewLogLines();
  EXPECT_NE(std::string::npos, log.find("CUninstallApp::Run switch source_path given 2 times, refused")) << log;
  EXPECT_NE(std::string::npos, log.find("CUninstallApp::Run result=-16")) << log;
  DeleteFileW(copy.c_str());

  Sleep(1000);  // a start, had there been one, would have been recorded by now
  EXPECT_FALSE(e2e::PathExists(launch_log_)) << e2e::ReadTextFile(launch_log_);
  EXPECT_EQ("", mine.Missing());
  EXPECT_TRUE(e2e::PathExists(mine.path() + L"app\\Mivo.exe"));
  EXPECT_TRUE(e2e::PathExists(mine.path() + L"Mivo.ini"));
  EXPECT_TRUE(e2e::RegistryKeyExists(HKEY_CURRENT_USER, kProductKey));
  EXPECT_TRUE(Installed());
  EXPECT_TRUE(e2e::PathExists(installed));
  EXPECT_TRUE(e2e::PathExists(desktop_shortcut_));
  Utils::DeleteRegistryKey(HKEY_CURRENT_USER, kProductKey);
}

// TEMP and TMP of the user's environment, in HKCU\Environment (which reaches an elevated
// run) and in this process's (which the programs started here inherit); both put back.
class CUsersTemp {
 public:
  explicit CUsersTemp(const std::wstring& folder) {
    for (Saved& value : saved_) {
      DWORD size = sizeof(value.data);
      value.found = RegGetValueW(HKEY_CURRENT_USER, L"Environment", value.name, RRF_RT_ANY | RRF_NOEXPAND,
                                 &value.type, value.data, &size) == ERROR_SUCCESS;
      value.size = size;
      Utils::SetRegistryString(HKEY_CURRENT_USER, L"Environment", value.name, folder);
      variables_.push_back(std::make_unique<CScopedEnvVar>(value.name, folder));
    }
  }
  ~CUsersTemp() {
    for (const Saved& value : saved_) {
      if (value.found) {
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", value.name, value.type, value.data, value.size);
      } else {
        Utils::DeleteRegistryValue(HKEY_CURRENT_USER, L"Environment", value.name);
      }
    }
  }
  CUsersTemp(const CUsersTemp&) = delete;
  CUsersTemp& operator=(const CUsersTemp&) = delete;

 private:
  struct Saved {
    const wchar_t* name;
    bool found = false;
    DWORD type = 0;
    BYTE data[4096] = {};
    DWORD size = 0;
  };
  Saved saved_[2] = {{L"TEMP"}, {L"TMP"}};
  std::vector<std::unique_ptr<CScopedEnvVar>> variables_;
};

// The copy that did the work, as the elevated runs left it for the next restart after
// pending_before, once it has ended; empty when none was registered.
std::wstring WaitForElevatedCopy(size_t pending_before) {
  std::wstring copy;
  const auto look = [&] {
    for (const std::wstring& path : PendingPathsSince(pending_before)) {
      if (Utils::EndsWith(path, L"-copied.exe")) copy = path;
    }
    return !copy.empty();
  };
  // The copy registers itself first and its folder after: both are there once it ended.
  const bool ended =
      e2e::WaitUntil(look, kRunTimeoutMs) &&
      e2e::WaitUntil([] { return e2e::RunningImagesEndingWith(L"-copied.exe").empty(); }, kRunTimeoutMs);
  return ended && look() ? copy : std::wstring();
}

// What the restart does with the paths registered after pending_before: each deleted, in
// the order registered. Whatever of the copy's folder is left then stays for good.
void DeleteAsTheRestartDoes(size_t pending_before) {
  for (const std::wstring& path : PendingPathsSince(pending_before)) {
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
  }
}

// Where an elevated run whose temporary folder is refused keeps its log: the product's
// folder in the common application data.
std::wstring KeptLogFolder() {
  return Utils::JoinPath(Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA), L"Mivo\\User Data\\sdk_storage\\log");
}
std::wstring KeptLogPath() { return Utils::JoinPath(KeptLogFolder(), L"Mivo-uninstaller.log"); }

// The lines of the kept log after offset bytes.
std::string KeptLogSince(int64_t offset) {
  const std::string log = e2e::ReadTextFile(KeptLogPath());
  return log.size() > static_cast<size_t>(offset) ? log.substr(static_cast<size_t>(offset)) : std::string();
}

// Nothing the elevated runs registered for the restart after pending_before is a log.
std::string LogsLeftForTheRestart(size_t pending_before) {
  std::string logs;
  for (const std::wstring& path : PendingPathsSince(pending_before)) {
    if (Utils::EndsWith(path, L".log")) logs += Utils::WideToUtf8(path) + "\n";
  }
  return logs;
}

// The folder that holds path, without a trailing backslash.
std::wstring ParentOf(const std::wstring& path) {
  std::wstring folder = Utils::GetDirectoryPart(path);
  if (!folder.empty()) folder.pop_back();
  return folder;
}

bool LiesInSystemTemp(const std::wstring& folder) {
  return _wcsicmp(Utils::GetDirectoryPart(folder).c_str(),
                  Utils::EnsureTrailingBackslash(Utils::GetSystemTempRoot()).c_str()) == 0;
}

// The folder holds nothing (or is not there).
std::string ContentsOf(const std::wstring& folder) {
  std::string listed;
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW(Utils::JoinPath(folder, L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return listed;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") listed += Utils::WideToUtf8(name) + "\n";
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return listed;
}

// The user's TEMP names a folder of the user's choice outside the profile, or one on
// another disk. The task's elevated uninstaller and its copy make, start and write nothing
// there: the copy runs from a folder only administrators can change, in the system's
// temporary folder, which goes at the next restart with the copy. The log, which says
// where it went and why, is kept in a folder only administrators can change that the
// restart leaves alone: after it, the log still tells what the removal did.
TEST_F(UninstallTaskStory, AUsersTempOutsideTheProfileTakesNoCopyAndNoLog) {
  PickedDisk disk;
  ASSERT_TRUE(disk.Map());
  const std::wstring elsewhere = L"C:\\elsewhere-" + Utils::GetCurrentProcessIdString();
  const struct {
    const char* name;
    std::wstring temp;
  } cases[] = {{"a folder outside the profile", elsewhere}, {"a folder on another disk", L"D:\\Temp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Utils::EnsureDirectory(c.temp, false));
    LayOutSignedMachineWideInstallation();
    const std::wstring installed = install_dir_ + L"uninstall.exe";
    const std::wstring params = L"--quiet --disallow_encode_log --source_path=\"" + installed + L"\" --tried_admin_user";
    const size_t pending_before = PendingFileRenames().size();
    const int64_t kept_offset = std::max<int64_t>(e2e::FileSize(KeptLogPath()), 0);
    {
      CUsersTemp temp(c.temp);
      EXPECT_EQ(1, RunTask(BuildTaskRunArgument(L"run_uninstall", installed, params)));
    }
    const std::wstring copy = WaitForElevatedCopy(pending_before);
    ASSERT_FALSE(copy.empty()) << Utils::WideToUtf8(PendingFileRenames());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Removed(); }, kRunTimeoutMs)) << KeptLogSince(kept_offset);
    EXPECT_EQ("", ContentsOf(c.temp)) << KeptLogSince(kept_offset);

    const std::wstring folder = ParentOf(copy);
    EXPECT_TRUE(LiesInSystemTemp(folder)) << Utils::WideToUtf8(copy);
    const std::vector<std::wstring> pending = PendingPathsSince(pending_before);
    EXPECT_NE(pending.end(), std::find(pending.begin(), pending.end(), folder)) << Utils::WideToUtf8(folder);
    EXPECT_EQ("", LogsLeftForTheRestart(pending_before));
    // Nothing but the copy in its folder: the restart removes both.
    EXPECT_EQ(Utils::WideToUtf8(Utils::GetFileNamePart(copy, true)) + "\n", ContentsOf(folder));

    DeleteAsTheRestartDoes(pending_before);
    EXPECT_FALSE(e2e::PathExists(folder)) << ContentsOf(folder);
    const std::string log = KeptLogSince(kept_offset);
    EXPECT_TRUE(Utils::IsFolderGuardedForAdministrators(KeptLogFolder(), Utils::FolderGuard::kAdminOnly));
    // The installed uninstaller's run and its copy's, both written, with the cause.
    EXPECT_NE(std::string::npos,
              log.find("log folder not opened (outside the trusted root), error=5, log in the administrators' folder"))
        << log;
    EXPECT_NE(std::string::npos, log.find("CUninstallApp::Run result=0")) << log;
    EXPECT_NE(std::string::npos, log.find("elevated, machine-wide install directory")) << log;
    EXPECT_NE(log.find("CUninstallApp::Run result="), log.rfind("CUninstallApp::Run result=")) << log;
    Utils::DeleteDirectory(c.temp, false);
  }
}

// The product's folder in the common application data as a user made it before the
// product did: others than administrators may change it. What was there stands aside
// meanwhile and comes back after.
class CUsersProductFolder {
 public:
  CUsersProductFolder()
      : path_(Utils::JoinPath(Utils::GetShellFolderPath(CSIDL_COMMON_APPDATA), L"Mivo")), aside_(path_ + L".aside") {
    moved_ = MoveFileW(path_.c_str(), aside_.c_str()) != FALSE;
    made_ = Utils::EnsureDirectory(path_, false) && testing_acl::LetEveryoneChange(path_);
  }
  ~CUsersProductFolder() {
    Utils::DeleteDirectory(path_, false);
    if (moved_) MoveFileW(aside_.c_str(), path_.c_str());
  }
  CUsersProductFolder(const CUsersProductFolder&) = delete;
  CUsersProductFolder& operator=(const CUsersProductFolder&) = delete;

  bool made() const { return made_; }
  const std::wstring& path() const { return path_; }

 private:
  const std::wstring path_;
  const std::wstring aside_;
  bool moved_ = false;
  bool made_ = false;
};

// The user's TEMP refused, and the product's folder in the common application data made
// first by a user: the elevated runs make nothing in that folder and log into their work
// folder, as they did before they kept their log, rather than nowhere. The line names both
// folders refused and both causes; the log goes at the restart, before its folder.
TEST_F(UninstallTaskStory, AUsersProductFolderInTheCommonApplicationDataSendsTheLogToTheWorkFolder) {
  CUsersProductFolder users;
  if (!users.made()) GTEST_SKIP() << "a folder others may change needs Wine's modes";
  const std::wstring elsewhere = L"C:\\elsewhere-log-" + Utils::GetCurrentProcessIdString();
  ASSERT_TRUE(Utils::EnsureDirectory(elsewhere, false));
  LayOutSignedMachineWideInstallation();
  const std::wstring installed = install_dir_ + L"uninstall.exe";
  const std::wstring params = L"--quiet --disallow_encode_log --source_path=\"" + installed + L"\" --tried_admin_user";
  const size_t pending_before = PendingFileRenames().size();
  {
    CUsersTemp temp(elsewhere);
    EXPECT_EQ(1, RunTask(BuildTaskRunArgument(L"run_uninstall", installed, params)));
  }
  const std::wstring copy = WaitForElevatedCopy(pending_before);
  ASSERT_FALSE(copy.empty()) << Utils::WideToUtf8(PendingFileRenames());
  const std::wstring folder = ParentOf(copy);
  const std::wstring log_path = Utils::JoinPath(folder, L"Mivo-uninstaller.log");
  const std::string log = e2e::ReadTextFile(log_path);
  EXPECT_TRUE(e2e::WaitUntil([&] { return Removed(); }, kRunTimeoutMs)) << log;
  EXPECT_TRUE(LiesInSystemTemp(folder)) << Utils::WideToUtf8(copy);
  // The installed uninstaller's run and its copy's, both written, with both causes.
  EXPECT_NE(std::string::npos,
            log.find("log folder not opened (outside the trusted root), error=5, nor the administrators' folder "
                     "(outside the trusted root), error=5, log in the work folder"))
      << log;
  EXPECT_NE(std::string::npos, log.find("elevated, machine-wide install directory")) << log;
  EXPECT_NE(log.find("CUninstallApp::Run result="), log.rfind("CUninstallApp::Run result=")) << log;
  EXPECT_FALSE(e2e::PathExists(Utils::JoinPath(users.path(), L"User Data\\sdk_storage")));

  const std::vector<std::wstring> pending = PendingPathsSince(pending_before);
  const auto index_of = [&pending](const std::wstring& path) {
    return static_cast<size_t>(std::find(pending.begin(), pending.end(), path) - pending.begin());
  };
  EXPECT_LT(index_of(log_path), index_of(folder)) << Utils::WideToUtf8(PendingFileRenames());
  EXPECT_LT(index_of(folder), pending.size()) << Utils::WideToUtf8(PendingFileRenames());
  DeleteAsTheRestartDoes(pending_before);
  EXPECT_FALSE(e2e::PathExists(folder)) << ContentsOf(folder);
  Utils::DeleteDirectory(elsewhere, false);
}

// The user's TEMP leads through a link that a process of the user's turns to another
// folder and back as fast as it can while the administrator's uninstaller runs. The copy
// started is the one the uninstaller wrote, in its own folder: neither folder behind the
// link gets anything, and the per-user installation goes.
TEST_F(UninstallStory, ATempLinkTurnedElsewhereStartsOnlyTheCopy) {
  const std::wstring first = root_ + L"\\temp-a";
  const std::wstring second = root_ + L"\\temp-b";
  const std::wstring temp = root_ + L"\\t\\j";
  const std::wstring stop = root_ + L"\\stop-turning";
  const std::wstring turner_output = Utils::GetTempDirPath(L"orvel-uninstall-turner.txt");
  LayOutInstallation(L"app");
  ASSERT_TRUE(Utils::EnsureDirectory(first, false));
  ASSERT_TRUE(Utils::EnsureDirectory(second, false));
  ASSERT_TRUE(Utils::EnsureDirectory(root_ + L"\\t", false));
  ASSERT_TRUE(e2e::MakeLink(temp, first));
  links_.push_back(temp);
  const std::string link = e2e::LinuxPath(temp);
  const std::string turner = "n=0; while [ ! -e '" + e2e::LinuxPath(stop) + "' ]; do ln -sfn '" +
                             e2e::LinuxPath(second) + "' '" + link + ".new' && mv -T '" + link + ".new' '" + link +
                             "'; ln -sfn '" + e2e::LinuxPath(first) + "' '" + link + ".new' && mv -T '" + link +
                             ".new' '" + link + "'; n=$((n+1)); done; echo turned $n";
  ASSERT_TRUE(e2e::StartLinuxShell(turner, turner_output));
  const size_t pending_before = PendingFileRenames().size();
  const int64_t kept_offset = std::max<int64_t>(e2e::FileSize(KeptLogPath()), 0);
  {
    CUsersTemp users_temp(temp);
    e2e::CProgram run;
    ASSERT_TRUE(run.Start(install_dir_ + L"uninstall.exe", L"--quiet --disallow_encode_log", root_,
                          e2e::Rights::kElevated));
    int code = -1;
    ASSERT_TRUE(run.Wait(kRunTimeoutMs, &code));
    EXPECT_EQ(0, code);
  }
  const std::wstring copy = WaitForElevatedCopy(pending_before);
  ASSERT_TRUE(e2e::WriteTextFile(stop, "stop"));
  const std::string turned = e2e::FinishLinuxShell(turner_output, kRunTimeoutMs);
  ASSERT_FALSE(copy.empty()) << Utils::WideToUtf8(PendingFileRenames());
  const std::string log = KeptLogSince(kept_offset);
  EXPECT_NE(std::string::npos, turned.find("turned")) << turned;
  EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::PathExists(install_dir_); }, kRunTimeoutMs)) << log;
  EXPECT_FALSE(Registered()) << log;
  EXPECT_EQ("", ContentsOf(first)) << log;
  EXPECT_EQ("", ContentsOf(second)) << log;
  EXPECT_TRUE(LiesInSystemTemp(ParentOf(copy))) << Utils::WideToUtf8(copy);
  EXPECT_EQ("", LogsLeftForTheRestart(pending_before));
  EXPECT_NE(std::string::npos,
            log.find("log folder not opened (a link on the path), error=1920, log in the administrators' folder"))
      << log;
  EXPECT_NE(std::string::npos, log.find("elevated, per-user install directory")) << log;
  // Only the application's unregistration was started, with the user's rights.
  EXPECT_EQ(1u, UnregistrationLaunches(e2e::ReadTextFile(launch_log_)).size()) << log;
}

}  // namespace
