#include "uninstaller/uninstall_utils.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/files/user_folders.h"
#include "framework/files/walked_folder.h"
#include "framework/install/install_locations.h"
#include "framework/log/log.h"
#include "framework/registry/registry_utils.h"
#include "framework/system/user_token.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_process_copies.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/testing/test_unix_link.h"
#include "uninstaller/shell_extension.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Mivo";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mivo";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kMuiCacheKey[] =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
const wchar_t kWerHelperKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\Windows Error Reporting\\RuntimeExceptionHelperModules";

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

void WriteFile(const std::wstring& path, const std::string& bytes) {
  Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
  ASSERT_EQ(static_cast<int>(bytes.size()), Utils::WriteStringToFile(path, bytes, false));
}

// One installation laid out by hand below a scratch folder, with its user data under a
// roaming folder of its own and its per-user registry records in a scratch hive.
class UninstallProcedure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.ok());
    ProductInfo& info = app_.MutableProductInfo();
    info.install_dir_name = L"Mivo";
    info.data_dir = L"Mivo\\User Data";
    info.exe_file_name = L"Mivo.exe";
    info.version_dir_name = L"app";
    info.name_en = info.name_jp = info.name_cn = L"Mivo";
    info.product_key = info.uninstall_key = info.autolaunch_key = L"Mivo";
  }

  void LayOut(const std::string& ini) {
    if (!ini.empty()) WriteFile(install_dir_ + L"Mivo.ini", ini);
    WriteFile(install_dir_ + L"Mivo.exe", "launcher");
    WriteFile(install_dir_ + L"uninstall.exe", "uninstaller");
    WriteFile(install_dir_ + L"icon.ico", "icon");
    WriteFile(install_dir_ + L"app\\Mivo.exe", "");
    CopyFileW(Utils::JoinPath(Utils::GetModuleDirectory(), L"..\\framework\\fixture_plain.exe").c_str(),
              (install_dir_ + L"app\\Mivo.exe").c_str(), FALSE);
    WriteFile(install_dir_ + L"app\\resources\\app.asar", "asar");
    WriteFile(install_dir_ + L"1.0.0\\Mivo.exe", "older");
    WriteFile(install_dir_ + L"update\\package.7z", "package");
    WriteFile(data_dir_ + L"sdk_storage\\log\\a.log", "log");
    WriteFile(data_dir_ + L"Local Storage\\x", "user data");
    WriteFile(outside_ + L"keep.txt", "keep");
    WriteFile(outside_ + L"sdk_storage\\keep.txt", "keep");
    WriteFile(outside_ + L"Mivo.exe", "keep");
    Utils::SetRegistryString(HKEY_CURRENT_USER, kProductKey, L"InstallDir", install_dir_);
    Utils::SetRegistryString(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName", L"Mivo");
    Utils::SetRunValue(L"Mivo", L"\"" + install_dir_ + L"Mivo.exe\"");
    Utils::SetRegistryString(HKEY_CURRENT_USER, kMuiCacheKey,
                             install_dir_ + L"app\\Mivo.exe.FriendlyAppName", L"Mivo");
    Utils::SetRegistryString(HKEY_CURRENT_USER, kMuiCacheKey,
                             L"C:\\Other\\other.exe.FriendlyAppName", L"Other");
    Utils::SetRegistryDword(HKEY_CURRENT_USER, kWerHelperKey, install_dir_ + L"app\\mivo_wer.dll", 0);
    Utils::SetRegistryDword(HKEY_CURRENT_USER, kWerHelperKey, L"C:\\Other\\other_wer.dll", 0);
  }

  std::vector<int> Uninstall(int mode, bool elevated_over_users_folder = false) {
    std::vector<int> progress;
    result_ = UninstallUtils::Uninstall(
        install_dir_, [&](int code, const std::wstring&) { progress.push_back(code); }, mode, true,
        elevated_over_users_folder);
    return progress;
  }

  bool Registered() const {
    return !Utils::GetRegistryString(HKEY_CURRENT_USER, kProductKey, L"InstallDir", L"").empty();
  }

  // The uninstaller's log from here on (its paths show as their sizes).
  void OpenLog() { app_.InitLog(scratch_.Join(L"log"), L"uninstall", false); }
  std::string LogText() {
    std::string text;
    Utils::ReadFileToString(scratch_.Join(L"log\\Mivo-uninstall.log"), &text);
    return text;
  }
  void TearDown() override { OpenLogFile(L"", L""); }

  CScopedRegistryOverride registry_;
  CTestOrvelApp app_;
  int result_ = 1000;
  CTestScratchDir scratch_;
  CScopedEnvVar roaming_{L"APPDATA", scratch_.Join(L"profile\\Roaming")};
  const std::wstring install_dir_ = scratch_.Join(L"Programs\\Mivo \u00c4pp\\");
  const std::wstring data_dir_ = scratch_.Join(L"profile\\Roaming\\Mivo\\User Data\\");
  const std::wstring outside_ = scratch_.Join(L"victim\\");
};

TEST_F(UninstallProcedure, RegisteredInstallationLeavesNothingOfTheProduct) {
  LayOut("app");
  EXPECT_EQ((std::vector<int>{4, 20, 40, 80, 100}), Uninstall(1));
  EXPECT_FALSE(Exists(install_dir_));
  EXPECT_FALSE(Exists(data_dir_));
  EXPECT_TRUE(Exists(scratch_.Join(L"Programs")));
  EXPECT_FALSE(Registered());
  EXPECT_EQ(L"", Utils::GetRegistryString(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName", L""));
  EXPECT_EQ(L"", Utils::GetRegistryString(HKEY_CURRENT_USER, kRunKey, L"Mivo", L""));
  EXPECT_EQ(L"", Utils::GetRegistryString(HKEY_CURRENT_USER, kMuiCacheKey,
                                          install_dir_ + L"app\\Mivo.exe.FriendlyAppName", L""));
  EXPECT_EQ(L"Other", Utils::GetRegistryString(HKEY_CURRENT_USER, kMuiCacheKey,
                                               L"C:\\Other\\other.exe.FriendlyAppName", L""));
  EXPECT_FALSE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kWerHelperKey, install_dir_ + L"app\\mivo_wer.dll"));
  EXPECT_TRUE(Utils::HasRegistryValue(HKEY_CURRENT_USER, kWerHelperKey, L"C:\\Other\\other_wer.dll"));
  EXPECT_TRUE(Exists(outside_ + L"keep.txt"));
}

// What a killed installer or a launcher left beside the installation: every tree set
// aside, torn or partial, with or without a main program, the in-use mark of the folder
// an installer made, and the programs it was writing under their temporary names. None
// is a version directory or a program of the installation; all go, and the folder with them.
TEST_F(UninstallProcedure, WhatAKilledInstallerLeftGoesWithTheInstallation) {
  LayOut("app");
  WriteFile(install_dir_ + L"app.discarded\\resources\\app.asar", "part");
  WriteFile(install_dir_ + L"app.todelete\\resources\\app.asar", "part");
  WriteFile(install_dir_ + L"app.todelete-1700000000\\.unpacking", "");
  WriteFile(install_dir_ + L"app.todelete-1700000000\\icon.ico", "torn");
  WriteFile(install_dir_ + L"1.0.0.todelete-1700000001\\Mivo.exe", "older");
  WriteFile(install_dir_ + L"in_use.lock", "");
  WriteFile(install_dir_ + L"uninstall.exe.tmp", "part");
  WriteFile(install_dir_ + L"Mivo.exe.tmp", "part");
  Uninstall(1);
  EXPECT_FALSE(Exists(install_dir_));
  EXPECT_EQ(0, result_);
}

// A tree that cannot be deleted (here the current directory of this process, as a running
// program's would be) is named, the folder stays, and the removal does not call itself
// done; the rest goes.
TEST_F(UninstallProcedure, ATreeThatStaysMakesTheRemovalFail) {
  OpenLog();
  for (const wchar_t* held : {L"app.todelete-1700000000", L"app"}) {
    SCOPED_TRACE(Utils::WideToUtf8(held));
    LayOut("app");
    WriteFile(install_dir_ + L"app.todelete-1700000000\\icon.ico", "torn");
    WriteFile(install_dir_ + L"app.discarded\\resources\\app.asar", "part");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW((install_dir_ + held).c_str()));
    const size_t log_at = LogText().size();
    Uninstall(1);
    SetCurrentDirectoryW(previous);
    const std::string log = LogText().substr(log_at);
    EXPECT_EQ(UninstallUtils::kInstallationLeft, result_);
    EXPECT_TRUE(Exists(install_dir_ + held));
    EXPECT_NE(std::string::npos, log.find(" not removed, error=")) << log;
    EXPECT_NE(std::string::npos, log.find(" not removed whole")) << log;
    EXPECT_FALSE(Exists(install_dir_ + L"app.discarded"));
    EXPECT_FALSE(Exists(install_dir_ + L"app\\Mivo.exe"));
    EXPECT_FALSE(Exists(install_dir_ + L"Mivo.exe"));
    EXPECT_FALSE(Registered());
    Utils::DeleteDirectory(install_dir_, false);
  }
}

TEST_F(UninstallProcedure, WithoutLauncherIniOnlyRegistryEntriesGo) {
  LayOut("");
  EXPECT_EQ((std::vector<int>{4, 20, 100}), Uninstall(1));
  EXPECT_FALSE(Registered());
  EXPECT_TRUE(Exists(install_dir_ + L"app\\resources\\app.asar"));
  EXPECT_TRUE(Exists(install_dir_ + L"uninstall.exe"));
  EXPECT_TRUE(Exists(data_dir_ + L"Local Storage\\x"));
}

TEST_F(UninstallProcedure, UnregisteredInstallationKeepsRegistryAndUserData) {
  LayOut("app");
  Uninstall(0);
  EXPECT_TRUE(Registered());
  EXPECT_NE(L"", Utils::GetRegistryString(HKEY_CURRENT_USER, kRunKey, L"Mivo", L""));
  EXPECT_FALSE(Exists(install_dir_));
  EXPECT_TRUE(Exists(data_dir_ + L"Local Storage\\x"));
}

TEST_F(UninstallProcedure, HostileLauncherIniDeletesNothingOutside) {
  for (const std::string ini : {"..\\victim", "..\\..\\victim", "..", "app\\..\\..\\victim"}) {
    SCOPED_TRACE(ini);
    LayOut(ini);
    Uninstall(1);
    EXPECT_FALSE(Exists(install_dir_ + L"app"));
    EXPECT_TRUE(Exists(outside_ + L"keep.txt"));
    EXPECT_TRUE(Exists(outside_ + L"Mivo.exe"));
  }
  // An absolute path names the outside folder directly.
  LayOut(Utils::WideToUtf8(outside_));
  Uninstall(1);
  EXPECT_TRUE(Exists(outside_ + L"keep.txt"));
  EXPECT_FALSE(Exists(install_dir_));
}

TEST_F(UninstallProcedure, HostileDataDirectoryValueDeletesNothing) {
  for (const std::wstring value : {L"..\\..\\victim", L"..\\..\\..\\victim", L"", L"."}) {
    SCOPED_TRACE(Utils::WideToUtf8(value));
    app_.MutableProductInfo().data_dir = value;
    LayOut("app");
    Uninstall(1);
    EXPECT_TRUE(Exists(outside_ + L"sdk_storage\\keep.txt"));
    EXPECT_TRUE(Exists(scratch_.Join(L"profile\\Roaming\\Mivo\\User Data\\Local Storage\\x")));
    EXPECT_FALSE(Exists(install_dir_));
  }
}

// The user data folder's neighbour ("User Data2") begins with its name: what runs from
// there is no process of the product.
TEST_F(UninstallProcedure, EndsWhatRunsFromTheInstallationAndTheUserDataOnly) {
  LayOut("app");
  CTestProcessCopies copies(
      Utils::JoinPath(Utils::GetModuleDirectory(), L"..\\framework\\fixture_process_helper.exe"));
  const DWORD in_install = copies.StartAt(install_dir_ + L"1.0.0\\helper.exe");
  const DWORD in_data = copies.StartAt(data_dir_ + L"bin\\helper.exe");
  const DWORD beside_data = copies.StartAt(scratch_.Join(L"profile\\Roaming\\Mivo\\User Data2\\helper.exe"));
  ASSERT_TRUE(in_install && in_data && beside_data);

  Uninstall(1);

  EXPECT_FALSE(copies.Running(in_install));
  EXPECT_FALSE(copies.Running(in_data));
  EXPECT_TRUE(copies.Running(beside_data));
  EXPECT_FALSE(Exists(install_dir_));
  EXPECT_FALSE(Exists(data_dir_));
}

// The user data folder is checked when the procedure starts and deleted after the
// unregistration wait and the kill passes. A folder of its path that the user swaps for a
// link in between (here right before the delete) leads the delete nowhere: another
// "Mivo\User Data" elsewhere stays whole.
TEST_F(UninstallProcedure, UserDataParentSwappedForALinkBeforeTheDeleteKeepsTheVictim) {
  LayOut("app");
  WriteFile(outside_ + L"User Data\\sdk_storage\\keep.txt", "keep");
  WriteFile(outside_ + L"User Data\\Local Storage\\x", "keep");
  const std::wstring parent = scratch_.Join(L"profile\\Roaming\\Mivo");
  bool swapped = false;
  Utils::SetTreeDeleteHookForTesting([&](Utils::TreeDeleteStage stage, const std::wstring& folder) {
    if (swapped || stage != Utils::TreeDeleteStage::kStarting ||
        _wcsicmp((folder + L"\\").c_str(), data_dir_.c_str()) != 0) {
      return;
    }
    swapped = MoveFileW(parent.c_str(), (parent + L".moved").c_str()) &&
              test_unix_link::Make(parent, outside_);
  });
  Uninstall(1);
  Utils::SetTreeDeleteHookForTesting(nullptr);
  test_unix_link::Remove(parent);
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(Exists(outside_ + L"User Data\\sdk_storage\\keep.txt"));
  EXPECT_TRUE(Exists(outside_ + L"User Data\\Local Storage\\x"));
  EXPECT_FALSE(Exists(install_dir_));
}

// A backup an earlier run left goes first, so it no longer keeps the version directory
// from its move (and the box that says it is in use from coming up).
TEST_F(UninstallProcedure, ABackupLeftBeforeGoesAndTheVersionDirectoryIsMovedAside) {
  OpenLog();
  LayOut("app");
  WriteFile(install_dir_ + L"app.todelete\\old.txt", "old");
  Uninstall(1);
  EXPECT_FALSE(Exists(install_dir_));
  EXPECT_EQ(0, result_);
  const std::string log = LogText();
  EXPECT_EQ(std::string::npos, log.find("unsafe to delete install directory.")) << log;
  EXPECT_NE(std::string::npos, log.find("remove set-aside version directory")) << log;
  EXPECT_FALSE(Registered());
}

// What the elevated run asked to start with the user's rights, and whether the program
// then ran with the administrators' rights.
struct UserRightsStarts {
  std::vector<std::wstring> exes;
  std::vector<std::wstring> arguments;
  std::vector<bool> administrator;
  bool refuse = false;
};
UserRightsStarts* g_starts = nullptr;
CScopedKernelHandle NoUserToken() { return CScopedKernelHandle(); }

bool RecordUserRightsStart(const std::wstring& exe, const std::wstring& arguments, bool hidden,
                           CScopedKernelHandle* process) {
  g_starts->exes.push_back(exe);
  g_starts->arguments.push_back(arguments);
  if (g_starts->refuse) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return false;
  }
  if (!Utils::StartWithUserRights(exe, arguments, hidden, process)) return false;
  HANDLE token = nullptr;
  OpenProcessToken(process->get(), TOKEN_QUERY, &token);
  const CScopedKernelHandle child_token(token);
  g_starts->administrator.push_back(child_token.valid() &&
                                    Utils::TokenHasEnabledAdministrators(child_token.get()));
  return true;
}

// An elevated run over the user's folder starts the application's unregistration with
// the user's rights, or skips it; the removal goes on either way. Over its own or the
// administrators' folder the program starts as it always did.
TEST_F(UninstallProcedure, UnregistrationOfTheUsersFolderRunsWithTheUsersRightsOrNotAtAll) {
  const struct {
    const char* name;
    bool users_folder;
    bool refuse;
    bool no_token;  // neither the desktop user's nor a restricted token can be made
    size_t asked;
    const char* log_line;
  } cases[] = {
      {"elevated over the user's folder", true, false, false, 1, "unregistry-web-browser done."},
      {"the start refused", true, true, false, 1, "cannot start with the user's rights, error=1314"},
      {"no token of the user's rights", true, false, true, 1, "not started: no token with the user's rights"},
      {"own or administrators' folder", false, false, false, 0, "unregistry-web-browser done."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayOut("app");
    UserRightsStarts starts;
    starts.refuse = c.refuse;
    g_starts = &starts;
    UninstallUtils::SetUserRightsStartForTesting(&RecordUserRightsStart);
    if (c.no_token) Utils::SetUserTokenMakersForTesting(&NoUserToken, &NoUserToken);
    const std::wstring log_path = scratch_.Join(L"log\\Mivo-uninstaller.log");
    OpenLogFile(scratch_.Join(L"log"), L"Mivo-uninstaller.log");
    Uninstall(1, c.users_folder);
    OpenLogFile(L"", L"");
    UninstallUtils::SetUserRightsStartForTesting(nullptr);
    Utils::SetUserTokenMakersForTesting(nullptr, nullptr);
    g_starts = nullptr;

    ASSERT_EQ(c.asked, starts.exes.size());
    if (c.asked) {
      EXPECT_EQ(install_dir_ + L"app\\Mivo.exe", starts.exes[0]);
      EXPECT_EQ(L"--type=unregistry-web-browser", starts.arguments[0]);
      EXPECT_EQ(std::vector<bool>(c.refuse || c.no_token ? 0 : 1, false), starts.administrator);
    }
    std::string log;
    Utils::ReadFileToString(log_path, &log);
    EXPECT_NE(std::string::npos, log.find(c.log_line)) << log;
    EXPECT_FALSE(Exists(install_dir_));
    DeleteFileW(log_path.c_str());
  }
}

std::wstring g_swap_at;
std::wstring g_swap_to;
bool g_swapped = false;

// Between the open of an entry and its checks: the entry renamed away, a link in its place.
void SwapForLink(const std::wstring& path) {
  if (g_swapped || _wcsicmp(path.c_str(), g_swap_at.c_str()) != 0) return;
  g_swapped = MoveFileW(path.c_str(), (path + L".moved").c_str()) && test_unix_link::Make(path, g_swap_to);
}

// An elevated run holds the user's installation folder from its check on. A process of
// the user that then renames it (or its version folder) away and puts a link to another
// folder in its place leads nothing of the removal there: every file of that folder stays,
// and no program running from it is ended.
TEST_F(UninstallProcedure, FolderSwappedForALinkAfterTheCheckLeadsNothingElsewhere) {
  const std::wstring folder = install_dir_.substr(0, install_dir_.size() - 1);
  const struct {
    const char* name;
    std::wstring swapped;  // swapped once held; empty: none
    std::wstring hooked;   // swapped by the walk, between the open and the check
    bool to_installation;  // the link leads to another installation, a program of it running
  } cases[] = {
      {"the installation folder, once held", folder, L"", false},
      {"the installation folder, once held, for another installation", folder, L"", true},
      {"its version folder, once the installation folder is held", install_dir_ + L"app", L"", false},
      {"its version folder, as it is moved aside", L"", install_dir_ + L"app", false},
      {"its launcher, as it is deleted", L"", install_dir_ + L"Mivo.exe", false},
  };
  const std::wstring other = scratch_.Join(L"other\\");
  CTestProcessCopies copies(
      Utils::JoinPath(Utils::GetModuleDirectory(), L"..\\framework\\fixture_process_helper.exe"));
  UserRightsStarts starts;
  starts.refuse = true;
  g_starts = &starts;
  UninstallUtils::SetUserRightsStartForTesting(&RecordUserRightsStart);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayOut("app");
    WriteFile(outside_ + L"app\\Mivo.exe", "keep");
    WriteFile(outside_ + L"app\\resources\\app.asar", "keep");
    const wchar_t* below = PathSkipRootW(folder.c_str());
    Utils::CWalkedFolder held;
    ASSERT_EQ(Utils::WalkResult::kOpened,
              Utils::CWalkedFolder::Open(std::wstring(folder.c_str(), below), below, false, &held));
    std::wstring linked = c.swapped.empty() ? c.hooked : c.swapped;
    g_swapped = false;
    DWORD other_program = 0;
    if (c.to_installation) {
      WriteFile(other + L"Mivo.ini", "app");
      other_program = copies.StartAt(other + L"bin\\helper.exe");
      ASSERT_TRUE(other_program);
    }
    g_swap_to = c.to_installation ? other : outside_ + (linked == folder ? L"" : L"app");
    if (!c.swapped.empty()) {
      g_swap_at = c.swapped;
      SwapForLink(c.swapped);
    } else {
      g_swap_at = c.hooked;
      Utils::SetWalkHookForTesting(&SwapForLink);
    }
    UninstallUtils::Uninstall(install_dir_, &held, [](int, const std::wstring&) {}, 1, true, true);
    Utils::SetWalkHookForTesting(nullptr);

    EXPECT_TRUE(g_swapped);
    for (const wchar_t* kept : {L"keep.txt", L"Mivo.exe", L"sdk_storage\\keep.txt", L"app\\Mivo.exe",
                                L"app\\resources\\app.asar"}) {
      EXPECT_TRUE(Exists(outside_ + kept)) << Utils::WideToUtf8(kept);
    }
    if (c.to_installation) {
      EXPECT_TRUE(copies.Running(other_program));
      EXPECT_TRUE(Exists(other + L"Mivo.ini"));
    }
    EXPECT_FALSE(Registered());
    test_unix_link::Remove(linked);
    Utils::DeleteDirectory(linked + L".moved", false);
    Utils::DeleteDirectory(install_dir_, false);
  }
  UninstallUtils::SetUserRightsStartForTesting(nullptr);
  g_starts = nullptr;
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// A per-user installation of the product beside a machine-wide one: each registers the
// extension in the classes of its own hive. Each road removes the keys of its own hive,
// unless they name another installation, and never those of the other hive.
TEST_F(UninstallProcedure, ShellExtensionGoesFromTheHiveOfTheInstallationOnly) {
  const std::wstring clsid = L"{7C3B2E5A-9D41-4F6B-8A2E-3F1C5D6B7A80}";
  const std::wstring class_key = L"Software\\Classes\\CLSID\\" + clsid;
  const std::wstring handler_key = L"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\" + clsid;
  const std::wstring other_dll = L"D:\\Other\\Mivo\\app\\mivo_ext.dll";
  const struct {
    const char* road;
    HKEY hive;
    HKEY other_hive;
  } roads[] = {{"machine-wide", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
               {"per-user", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}};
  const struct {
    std::wstring app_path;
    bool removed;
  } cases[] = {
      {other_dll, false},
      {install_dir_ + L"app\\mivo_ext.dll", true},
      {L"", true},
  };
  for (const auto& road : roads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.road) + " " + Utils::WideToUtf8(c.app_path));
      for (HKEY hive : {road.hive, road.other_hive}) {
        Utils::DeleteRegistryKey(hive, class_key);
        ASSERT_TRUE(Utils::SetRegistryString(hive, handler_key, L"x", clsid));
      }
      ASSERT_TRUE(Utils::SetRegistryString(road.other_hive, class_key, L"app_path", other_dll));
      ASSERT_TRUE(Utils::SetRegistryString(road.hive, class_key, c.app_path.empty() ? L"x" : L"app_path",
                                           c.app_path.empty() ? L"mivo_ext" : c.app_path));
      EXPECT_EQ(c.removed, UninstallUtils::RemoveShellExtension(install_dir_, road.hive));
      EXPECT_EQ(!c.removed, KeyExists(road.hive, class_key));
      EXPECT_EQ(!c.removed, KeyExists(road.hive, handler_key));
      EXPECT_TRUE(KeyExists(road.other_hive, class_key));
      EXPECT_TRUE(KeyExists(road.other_hive, handler_key));
    }
  }
}

// The user's Desktop and start menu are named by the user's own settings.
void SetUserShellFolder(const wchar_t* name, const std::wstring& folder) {
  Utils::EnsureDirectory(folder, false);
  ASSERT_TRUE(Utils::SetRegistryString(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", name,
      folder));
}

std::string ReadText(const std::wstring& path) {
  std::string text;
  Utils::ReadFileToString(path, &text);
  return text;
}

// A link planted at a shortcut's name is never deleted through: what it points at stays.
TEST_F(UninstallProcedure, LinksAtTheShortcutNamesKeepWhatTheyPointAt) {
  if (test_unix_link::UnixPath(scratch_.path()).empty()) GTEST_SKIP() << "needs Wine";
  LayOut("app");
  const std::wstring desktop = scratch_.Join(L"profile\\Desktop");
  const std::wstring programs = scratch_.Join(L"profile\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
  SetUserShellFolder(L"Desktop", desktop);
  SetUserShellFolder(L"Programs", programs);
  ASSERT_EQ(Utils::JoinPath(desktop, L"Mivo.lnk"), ProjUtils::GetDesktopShortcutPath(L"Mivo", 1));
  ASSERT_EQ(Utils::JoinPath(programs, L"Mivo.lnk"), ProjUtils::GetStartMenuShortcutPath(L"Mivo", 1));
  Utils::EnsureDirectory(Utils::JoinPath(programs, L"Mivo"), false);
  const std::wstring links[] = {Utils::JoinPath(desktop, L"Mivo.lnk"), Utils::JoinPath(programs, L"Mivo.lnk"),
                                Utils::JoinPath(programs, L"Mivo\\Mivo.lnk")};
  const std::wstring victims[] = {outside_ + L"keep.txt", outside_ + L"Mivo.exe", outside_ + L"sdk_storage\\keep.txt"};
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(test_unix_link::Make(links[i], victims[i]));

  Uninstall(1);

  for (const std::wstring& victim : victims) EXPECT_EQ("keep", ReadText(victim)) << Utils::WideToUtf8(victim);
  EXPECT_FALSE(Exists(install_dir_));
  for (const std::wstring& link : links) test_unix_link::Remove(link);
}

// A Desktop outside the profile is refused for the elevated delete, with a line; the start
// menu inside it loses the product's shortcuts as ever.
TEST_F(UninstallProcedure, DesktopOutsideTheProfileIsLeftAlone) {
  LayOut("app");
  Utils::SetUserProfileRootForTesting(scratch_.Join(L"profile"));
  const std::wstring desktop = outside_ + L"Desktop";
  const std::wstring programs = scratch_.Join(L"profile\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
  SetUserShellFolder(L"Desktop", desktop);
  SetUserShellFolder(L"Programs", programs);
  WriteFile(Utils::JoinPath(desktop, L"Mivo.lnk"), "keep");
  WriteFile(Utils::JoinPath(programs, L"Mivo.lnk"), "shortcut");
  WriteFile(Utils::JoinPath(programs, L"Mivo\\Mivo.lnk"), "shortcut");
  const std::wstring log_path = scratch_.Join(L"log\\Mivo-uninstaller.log");
  OpenLogFile(scratch_.Join(L"log"), L"Mivo-uninstaller.log");

  Uninstall(1);
  OpenLogFile(L"", L"");

  EXPECT_EQ("keep", ReadText(Utils::JoinPath(desktop, L"Mivo.lnk")));
  EXPECT_FALSE(Exists(Utils::JoinPath(programs, L"Mivo.lnk")));
  EXPECT_FALSE(Exists(Utils::JoinPath(programs, L"Mivo")));
  EXPECT_TRUE(Exists(programs));
  const std::string log = ReadText(log_path);
  EXPECT_NE(std::string::npos, log.find("UninstallUtils::Uninstall remove desktop icon")) << log;
  EXPECT_NE(std::string::npos, log.find("not deleted, folder outside the trusted root")) << log;
}

}  // namespace
