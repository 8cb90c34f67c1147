/*
 * Tests CUninstallApp's elevation and install-directory choices through CTestUninstallApp. It
 * swaps in CFakeElevation, so each request to the update task or to RunAs is recorded in an
 * ElevationLog and answered with a chosen result instead of starting anything. Registry records
 * are written under CScopedRegistryOverride and folders under CTestScratchDir. Each table row
 * deletes the Software\Mivo keys before writing its own, so no row sees another row's records. The
 * owner readers and the profile root are process-wide test hooks; they are set before each call
 * and reset after it.
 */
#include "uninstaller/uninstall_app.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/command_line.h"
#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/folder_security.h"
#include "framework/system/user_token.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/base64.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// Shared by a test and its fake: admin, task_result and runas_result decide the fake's answers,
// and the vectors record each call in order. task_result defaults to E_FAIL, so the task fails
// unless a row says otherwise. runas_result defaults to 42, which is above 32, so _CheckRunAsAdmin
// takes the prompt as started.
struct ElevationLog {
  bool admin = false;
  HRESULT task_result = E_FAIL;
  INT_PTR runas_result = 42;
  std::vector<std::wstring> task_arguments;
  std::vector<std::wstring> runas_exes;
  std::vector<std::wstring> runas_params;
};

// IsVistaOrLater is always true, so _NeedsElevation never returns early on the system check. The
// fake does not own the log, which must outlive it.
class CFakeElevation : public CElevation {
 public:
  explicit CFakeElevation(ElevationLog* log) : log_(log) {}
  bool IsVistaOrLater() override { return true; }
  bool IsRunningAsAdmin() override { return log_->admin; }
  HRESULT RunUpdateTask(const ProductInfo&, const std::wstring& argument) override {
    log_->task_arguments.push_back(argument);
    return log_->task_result;
  }
  INT_PTR RunAs(const std::wstring& exe, const std::wstring& params, const std::wstring&) override {
    log_->runas_exes.push_back(exe);
    log_->runas_params.push_back(params);
    return log_->runas_result;
  }

 private:
  ElevationLog* log_;
};

// Sets the product names that match the Software\Mivo records and the Mivo-uninstaller.log file
// the tests use. SetSwitches fills command_line_ without going through Run, so no configuration,
// language, log or copy step happens.
class CTestUninstallApp : public CUninstallApp {
 public:
  explicit CTestUninstallApp(ElevationLog* log)
      : CUninstallApp(std::make_unique<CFakeElevation>(log)) {
    product_info_.product_key = L"Mivo";
    product_info_.install_dir_name = L"Mivo";
    product_info_.name_en = L"Mivo";
  }
  void SetSwitches(const std::wstring& line) { command_line_.Parse(line); }
  using CUninstallApp::_CheckRunAsAdmin;
  using CUninstallApp::_GetInstallDir;
  using CUninstallApp::_GetInstallModeOf;
  using CUninstallApp::_NeedsElevation;
};

// The run argument the update task hands to the launcher, taken apart again.
struct TaskRequest {
  std::wstring run_type;
  std::wstring run_exe;
  std::wstring params;
};

// Takes the task argument apart into run-type, run-exe and run-params. run-params is decoded from
// base64, so it can be compared with the raw command line plus --tried_admin_user.
TaskRequest ParseTaskArgument(const std::wstring& argument) {
  CCommandLine parsed;
  parsed.Parse(argument);
  return {parsed.GetString(L"run-type"), parsed.GetString(L"run-exe"),
          Utils::Base64DecodeString(parsed.GetString(L"run-params"))};
}

// The update task's runner starts only programs of the machine-wide installation: the
// task is asked for the uninstaller installed there, whatever runs the elevation (often
// a copy in the temporary folder), and not asked at all when there is none.
class CheckRunAsAdminTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(registry_.ok()); }
  void TearDown() override { OpenLogFile(L"", L""); }
  // Reads the whole file on each call; the test keeps the size from before a call and looks only
  // at what was written after it.
  std::string Log() const {
    std::string text;
    Utils::ReadFileToString(scratch_.Join(L"Mivo-uninstaller.log"), &text);
    return text;
  }

  CTestScratchDir scratch_;
  CScopedRegistryOverride registry_;
};

TEST_F(CheckRunAsAdminTest, TaskRunsTheInstalledUninstallerThenRunasUnlessQuiet) {
  const std::wstring raw = L"--lang=en --source_path=\"C:\\Program Files\\Mivo\\uninstall.exe\"";
  const std::wstring expected_params = raw + L" --tried_admin_user";
  const std::wstring machine_dir = scratch_.Join(L"Program Files\\Mivo");
  const std::wstring installed = machine_dir + L"\\uninstall.exe";
  const std::wstring empty_dir = scratch_.Join(L"Empty");
  const std::wstring folder_dir = scratch_.Join(L"Folder");
  ASSERT_TRUE(Utils::EnsureDirectory(machine_dir, false));
  ASSERT_GT(Utils::WriteStringToFile(installed, "MZ", false), 0);
  ASSERT_TRUE(Utils::EnsureDirectory(empty_dir, false));
  // This makes a directory named uninstall.exe, not a file, and the last row expects it to count
  // as missing for the task.
  ASSERT_TRUE(Utils::EnsureDirectory(folder_dir + L"\\uninstall.exe", false));
  const char kNoRecord[] = "no machine-wide installation recorded, the update task cannot run the uninstaller";
  const char kMissing[] = "is missing, the update task cannot run it";
  const std::wstring own = Utils::GetModulePath();
  const struct {
    const char* name;
    std::wstring record;  // HKLM InstallDir; empty: none
    int install_mode;
    HRESULT task_result;
    INT_PTR runas_result;
    bool quiet;
    bool task_asked;
    int result;
    std::wstring runas_exe;  // empty: runas not called
    const char* log_line;
  } cases[] = {
      {"task starts the installed uninstaller", machine_dir, 2, S_OK, 42, false, true, 0, L"",
       "run as admin by TaskSchedule success"},
      {"record with a trailing backslash", machine_dir + L"\\", 2, S_OK, 42, true, true, 0, L"",
       "run as admin by TaskSchedule success"},
      {"quiet gives up after the task", machine_dir, 2, E_FAIL, 42, true, true, -15, L"", "quiet skip run as admin"},
      // The prompt is for the administrators' file, not for this copy in the user's folder.
      {"runas on the installed uninstaller after the task", machine_dir, 2, E_FAIL, 42, false, true, 0, installed,
       "ask the update task"},
      {"runas refused", machine_dir, 2, E_FAIL, SE_ERR_ACCESSDENIED, false, true, -15, installed,
       "ShellExecuteW failed"},
      {"no machine-wide record, quiet", L"", 1, S_OK, 42, true, false, -15, L"", kNoRecord},
      {"no machine-wide record, runas on itself", L"", 1, S_OK, 42, false, false, 0, own, kNoRecord},
      {"per-user installation beside a machine-wide one", machine_dir, 0, E_FAIL, 42, false, true, 0, own,
       "ask the update task"},
      {"installed uninstaller missing, quiet", empty_dir, 2, S_OK, 42, true, false, -15, L"", kMissing},
      {"installed uninstaller missing, nothing else elevated", empty_dir, 2, S_OK, 42, false, false, -15, L"",
       "no installed uninstaller to elevate"},
      {"a folder of its name", folder_dir, 2, S_OK, 42, true, false, -15, L"", kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without an HKLM record, so rows with an empty record exercise the branch
    // where _GetTaskUninstaller finds no machine-wide installation.
    Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\Mivo");
    if (!c.record.empty()) {
      ASSERT_TRUE(Utils::SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Mivo", L"InstallDir", c.record));
    }
    ElevationLog log;
    log.task_result = c.task_result;
    log.runas_result = c.runas_result;
    CTestUninstallApp app(&log);
    app.InitLog(scratch_.path(), L"uninstaller", false);
    // The log is shared by every row, so only the text written after this point belongs to the
    // current row.
    const size_t log_start = Log().size();
    // Example row "runas on the installed uninstaller after the task": the record names
    // machine_dir and installed exists, so the task is asked and answers E_FAIL. The run is not
    // quiet and install_mode is 2, so RunAs gets installed, returns 42 (above 32), and the result
    // is 0.
    EXPECT_EQ(c.result, app._CheckRunAsAdmin(raw, c.quiet, c.install_mode));
    // The task is asked exactly when the machine-wide record names a directory holding an
    // uninstaller file, whatever install_mode or quiet is; the per-user row still asks it.
    ASSERT_EQ(c.task_asked ? 1u : 0u, log.task_arguments.size());
    if (c.task_asked) {
      const TaskRequest request = ParseTaskArgument(log.task_arguments[0]);
      EXPECT_EQ(L"run_uninstall", request.run_type);
      // Always the installed file and never the running program, including for the record with a
      // trailing backslash, where the join must not double the backslash.
      EXPECT_EQ(installed, request.run_exe);
      EXPECT_EQ(expected_params, request.params);
    }
    // The prompt's program gets what the task's would: the same switches.
    ASSERT_EQ(c.runas_exe.empty() ? 0u : 1u, log.runas_params.size());
    if (!c.runas_exe.empty()) {
      // The prompt gets the same parameters as the task would; its program is installed only for
      // install_mode 2, and otherwise own, the running test binary.
      EXPECT_EQ(expected_params, log.runas_params[0]);
      EXPECT_EQ(c.runas_exe, log.runas_exes[0]);
    }
    const std::string lines = Log().substr(log_start);
    EXPECT_NE(std::string::npos, lines.find(c.log_line)) << lines;
  }
}

// The rows follow _NeedsElevation's order. tried_admin_user or already running as administrator
// gives false first, even with as_admin_user and a missing folder. Then the switch is checked,
// then mode 2, then writability. missing is a folder that was never created, so it counts as not
// writable.
TEST(UninstallElevation, NeededOnlyWhenNotTriedNotAdminAndAskedOrRequired) {
  CTestScratchDir writable;
  const std::wstring missing = writable.Join(L"missing\\");
  const struct {
    const char* name;
    std::wstring switches;
    bool admin;
    int mode;
    std::wstring dir;
    bool needed;
  } cases[] = {
      {"per-user, writable", L"", false, 1, writable.path(), false},
      {"machine-wide", L"", false, 2, writable.path(), true},
      {"not writable", L"", false, 1, missing, true},
      {"asked by switch", L"--as_admin_user", false, 1, writable.path(), true},
      {"already tried", L"--tried_admin_user --as_admin_user", false, 2, missing, false},
      {"already administrator", L"--as_admin_user", true, 2, missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElevationLog log;
    log.admin = c.admin;
    CTestUninstallApp app(&log);
    app.SetSwitches(c.switches);
    EXPECT_EQ(c.needed, app._NeedsElevation(c.dir, c.mode));
  }
}

// Mode 2 is tried before mode 1, and a record must name this directory to count. The HKCU record
// below differs in case and has no trailing backslash, yet it still matches.
TEST(UninstallElevation, InstallModeComesFromTheRecordThatNamesThisDirectory) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  ElevationLog log;
  CTestUninstallApp app(&log);
  const std::wstring dir = L"C:\\Program Files\\Mivo\\";
  EXPECT_EQ(0, app._GetInstallModeOf(dir));
  Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\Mivo", L"InstallDir", L"c:\\program files\\mivo");
  EXPECT_EQ(1, app._GetInstallModeOf(dir));
  Utils::SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Mivo", L"InstallDir", L"C:\\Program Files\\Mivo\\");
  EXPECT_EQ(2, app._GetInstallModeOf(dir));
  // Another installation's record does not make this one machine-wide.
  Utils::SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Mivo", L"InstallDir", L"D:\\Mivo");
  // HKLM now names another directory, so the loop falls through to the HKCU match and returns 1.
  EXPECT_EQ(1, app._GetInstallModeOf(dir));
}

// What the swapped-in handle owner reader answers for every handle. An empty value stands for an
// owner that could not be read, which _IsPerUserInstallDir refuses.
std::wstring g_owner_of_everything;
std::wstring OwnerOfEverything(HANDLE) { return g_owner_of_everything; }

// A process of the user that is not elevated can write the command line of an elevated
// run and the per-user record, but not the machine-wide record: an elevated run takes the
// per-user installation only where both name it, wherever the user put it, and only when
// it is the user's own folder: reached through no link, owned by the user.
TEST(UninstallInstallDir, ElevatedRunsTakeTheMachineWideRecordOrTheUsersOwnInstallation) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  CTestScratchDir scratch;
  const std::wstring own = scratch.Join(L"Mivo\\uninstall.exe");
  const std::wstring other = scratch.Join(L"Other\\");
  const std::wstring machine = scratch.Join(L"Machine");
  const std::wstring local = Utils::GetLocalAppDataPathEx(
      L"orvel-test-install-dir-" + Utils::GetCurrentProcessIdString(), true);
  ASSERT_FALSE(local.empty());
  // local_root is local app data itself. The rows that name it, or climb above local through "..",
  // must yield no installation.
  const std::wstring local_root = Utils::EnsureTrailingBackslash(Utils::GetLocalAppDataPath(L""));
  const std::wstring per_user = local + L"Mivo\\Application\\";
  const std::wstring sibling = local + L"Mivo\\Application2\\";
  ASSERT_TRUE(Utils::EnsureDirectory(per_user, false));
  ASSERT_TRUE(Utils::EnsureDirectory(sibling, false));
  // A folder the user picked, outside local app data.
  const std::wstring picked = scratch.Join(L"Apps\\Mivo\\");
  ASSERT_TRUE(Utils::EnsureDirectory(picked, false));
  const std::wstring linked = scratch.Join(L"Linked\\");
  // Linked is a link to picked, so linked and below_link reach the same folders as picked. They
  // must be refused even though picked itself is accepted.
  ASSERT_TRUE(test_unix_link::Make(scratch.Join(L"Linked"), picked));
  const std::wstring below_link = linked + L"Below\\";
  ASSERT_TRUE(Utils::EnsureDirectory(picked + L"Below", false));
  const std::wstring user = Utils::GetTokenUserSid();
  const std::wstring kSystem = L"S-1-5-18";
  const auto source = [](const std::wstring& dir) { return L"--source_path=\"" + dir + L"uninstall.exe\""; };
  const struct {
    const char* name;
    bool admin;
    std::wstring switches;
    std::wstring user_record;  // HKCU InstallDir; empty: none
    std::wstring machine_record;
    std::wstring owner;  // of every folder, as the elevated run reads it
    std::wstring expected;
    bool users_folder;
  } cases[] = {
      {"own folder", false, L"", other, L"", user, scratch.Join(L"Mivo\\"), false},
      {"source_path", false, source(other), other, L"", user, other, false},
      {"drive root", false, L"--source_path=C:\\uninstall.exe", other, L"", user, L"", false},
      {"system folder", false, L"--source_path=\"" + Utils::GetSystem32Path(L"uninstall.exe") + L"\"", other,
       L"", user, L"", false},
      {"elevated, machine-wide record", true, source(other), other, machine, user, machine + L"\\", false},
      {"elevated, machine-wide record of a root", true, L"", L"", L"D:\\", user, L"", false},
      {"elevated, per-user installation", true, source(per_user), per_user, L"", user, per_user, true},
      {"elevated, per-user record without its backslash", true, source(per_user),
       per_user.substr(0, per_user.size() - 1), L"", user, per_user, true},
      {"elevated, per-user installation beside a machine-wide one", true, source(per_user), per_user,
       machine, user, per_user, true},
      {"elevated, both records name the source", true, source(per_user), per_user,
       per_user, kSystem, per_user, false},
      {"elevated, per-user installation in a picked folder", true, source(picked), picked, L"", user,
       picked, true},
      {"elevated, source is not the per-user record", true, source(sibling), per_user, L"", user, L"", false},
      {"elevated, source is not the per-user record, machine-wide road", true, source(sibling), per_user,
       machine, user, machine + L"\\", false},
      {"elevated, no per-user record", true, source(per_user), L"", L"", user, L"", false},
      {"elevated, per-user folder of someone else", true, source(picked), picked, L"", kSystem, L"", false},
      {"elevated, per-user folder with no owner read", true, source(picked), picked, L"", L"", L"", false},
      {"elevated, per-user record is a link", true, source(linked), linked, L"", user, L"", false},
      {"elevated, per-user record below a link", true, source(below_link), below_link, L"", user, L"", false},
      {"elevated, per-user record is local app data itself", true, source(local_root), local_root, L"",
       user, L"", false},
      {"elevated, per-user record climbs out of local app data", true, source(local + L"..\\..\\"),
       local + L"..\\..\\", L"", user, L"", false},
  };
  // Each row clears both records, then writes only the records it names, so an empty field means
  // that record is absent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::DeleteRegistryKey(HKEY_LOCAL_MACHINE, L"Software\\Mivo");
    Utils::DeleteRegistryKey(HKEY_CURRENT_USER, L"Software\\Mivo");
    if (!c.machine_record.empty()) {
      Utils::SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Mivo", L"InstallDir", c.machine_record);
    }
    if (!c.user_record.empty()) {
      Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\Mivo", L"InstallDir", c.user_record);
    }
    // Set before the hook and read on each owner lookup of this row.
    g_owner_of_everything = c.owner;
    Utils::SetHandleOwnerReaderForTesting(&OwnerOfEverything);
    ElevationLog log;
    log.admin = c.admin;
    // Unelevated rows take the directory of source_path or of own, with a trailing backslash,
    // without reading any record; a drive root or a system folder still gives empty.
    CTestUninstallApp app(&log);
    app.SetSwitches(c.switches);
    Utils::CWalkedFolder users_folder;
    // Row "per-user installation beside a machine-wide one": HKLM names machine, which differs
    // from source_dir, and HKCU names per_user, the user's own folder, so per_user comes back with
    // the folder held. In "both records name the source", machine equals source_dir, so the
    // per-user check is skipped, nothing is held, and the HKLM value is returned.
    EXPECT_EQ(c.expected, app._GetInstallDir(own, &users_folder));
    // Only the per-user branch hands over a held folder; the machine-wide and unelevated branches
    // leave it empty.
    EXPECT_EQ(c.users_folder, users_folder.valid());
    // Reset on every row so that the next row, or another test, does not read this row's owner.
    Utils::SetHandleOwnerReaderForTesting(nullptr);
  }
  test_unix_link::Remove(scratch.Join(L"Linked"));
  Utils::DeleteDirectory(local, false);
}

// Every link reads as owned by the well-known Administrators group SID, so a link counts as one
// only administrators can change.
std::wstring AdministratorsOwnEveryLink(const std::wstring&) { return L"S-1-5-32-544"; }

// A profile an administrator moved to another disk leaves a link at its old name: the
// per-user installation inside it is walked from the profile folder, the system's word,
// and stays the user's own. A folder the user picked, reached through a link that
// administrators alone can change, is the user's too; through the user's own link it is
// not (the rows above).
TEST(UninstallInstallDir, AProfileMovedBehindAnAdministratorsLinkKeepsTheUsersInstallation) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  CTestScratchDir scratch;
  const std::wstring moved = scratch.Join(L"D\\Users\\me");
  const std::wstring profile = scratch.Join(L"Users\\me");
  ASSERT_TRUE(Utils::EnsureDirectory(moved + L"\\AppData\\Local\\Mivo\\Application", false));
  ASSERT_TRUE(Utils::EnsureDirectory(scratch.Join(L"D\\Apps\\Mivo"), false));
  ASSERT_TRUE(Utils::EnsureDirectory(scratch.Join(L"Users"), false));
  ASSERT_TRUE(test_unix_link::Make(profile, moved));
  ASSERT_TRUE(test_unix_link::Make(scratch.Join(L"Apps"), scratch.Join(L"D\\Apps")));
  const struct {
    const char* name;
    std::wstring install_dir;
    bool administrators_links;  // else every file is the user's, as Wine gives them
  } cases[] = {
      {"inside the moved profile", profile + L"\\AppData\\Local\\Mivo\\Application\\", false},
      {"a picked folder through an administrators' link", scratch.Join(L"Apps\\Mivo\\"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile root is the link's name, not the moved folder, so the walk starts where the
    // system says the profile is and passes through that link.
    Utils::SetUserProfileRootForTesting(profile);
    ASSERT_TRUE(Utils::SetRegistryString(HKEY_CURRENT_USER, L"Software\\Mivo", L"InstallDir", c.install_dir));
    g_owner_of_everything = Utils::GetTokenUserSid();
    Utils::SetHandleOwnerReaderForTesting(&OwnerOfEverything);
    // Only the picked-folder row makes links the administrators'; the profile row depends on
    // starting the walk at the profile root.
    if (c.administrators_links) Utils::SetOwnerReaderForTesting(&AdministratorsOwnEveryLink);
    ElevationLog log;
    log.admin = true;
    CTestUninstallApp app(&log);
    app.SetSwitches(L"--source_path=\"" + c.install_dir + L"uninstall.exe\"");
    Utils::CWalkedFolder users_folder;
    // own is a copy elsewhere, so the directory comes only from source_path, with the HKCU record
    // naming it too.
    EXPECT_EQ(c.install_dir, app._GetInstallDir(scratch.Join(L"copy\\uninstall.exe"), &users_folder));
    EXPECT_TRUE(users_folder.valid());
    // The file is written through the held handle and is then found at install_dir's path, so the
    // handle is the checked folder reached through the link.
    EXPECT_TRUE(users_folder.WriteWholeFile(L"held.txt", "held"));
    Utils::SetOwnerReaderForTesting(nullptr);
    Utils::SetHandleOwnerReaderForTesting(nullptr);
    Utils::SetUserProfileRootForTesting(std::wstring());
    EXPECT_TRUE(Utils::IsExistingFile(c.install_dir + L"held.txt"));
  }
  test_unix_link::Remove(profile);
  test_unix_link::Remove(scratch.Join(L"Apps"));
}

}  // namespace
