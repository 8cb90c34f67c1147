/*
 * Drives the relaunch decisions through a fake platform and checks each returned value, the chosen
 * mode and the ordered list of launches and reports. A last test sends the real runas call to
 * cmd.exe and checks that the parameters arrive.
 */
#include "installer/relaunch_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/files/file_utils.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/text_conversion.h"

namespace {

// A system as the case describes it, recording what the checks did to it.
struct FakeSystem {
  // The defaults describe a non-elevated Vista-or-later system with no install, where prompts
  // succeed (42 is above 32) and the task fails.
  bool vista = true;
  bool admin = false;
  int installed = 0;
  bool desktop_ok = true;
  INT_PTR runas_result = 42;
  HRESULT task_result = E_FAIL;
  // Counts the version and rights queries, so a test can prove that a marker made the check stop
  // before asking.
  int queries = 0;
  std::vector<std::string> calls;

  RelaunchPlatform Platform() {
    RelaunchPlatform p;
    p.is_vista_or_later = [this] { ++queries; return vista; };
    p.is_running_as_admin = [this] { ++queries; return admin; };
    p.get_installed_mode = [this](const std::wstring&) { return installed; };
    p.run_as_desktop_user = [this](const std::wstring&, const std::wstring& line) {
      calls.push_back("desktop:" + Tail(line));
      return desktop_ok;
    };
    p.run_as_admin = [this](const std::wstring&, const std::wstring& parameters) {
      calls.push_back("runas:" + Utils::WideToUtf8(parameters));
      return runas_result;
    };
    p.run_update_task = [this](const ProductInfo&, const std::wstring& argument) {
      // The cases expect "task", so the argument built for the task must begin with
      // --run-type=run_install; any other argument shows up as "task?" in the mismatch.
      calls.push_back(argument.find(L"--run-type=run_install") == 0 ? "task" : "task?");
      return task_result;
    };
    p.report = [this](const std::string& event, const std::string& ret) { calls.push_back(event + "=" + ret); };
    return p;
  }
  // The command line after the quoted program path.
  static std::string Tail(const std::wstring& line) {
    const size_t end = line.find(L"\" ");
    return Utils::WideToUtf8(end == std::wstring::npos ? line : line.substr(end + 2));
  }
};

TEST(RelaunchChecks, SwitchRequestedRelaunches) {
  const struct {
    const char* name;
    std::wstring line;
    bool admin;
    bool vista;
    bool start_ok;
    bool desktop_expected;
    bool admin_expected;
    std::vector<std::string> calls;
  } cases[] = {
      {"elevated, as desktop user", L"--as_desktop_user", true, true, true, true, false,
       {"desktop:--as_desktop_user --tried_desktop_user"}},
      {"de-elevated copy stays", L"--as_desktop_user --tried_desktop_user", true, true, true, false, false, {}},
      {"not elevated: nothing to shed", L"--as_desktop_user", false, true, true, false, false, {}},
      {"before Vista", L"--as_desktop_user --as_admin_user", true, false, true, false, false, {}},
      {"de-elevation fails: goes on", L"--as_desktop_user", true, true, false, false, false,
       {"desktop:--as_desktop_user --tried_desktop_user"}},
      {"not elevated, as admin", L"--as_admin_user", false, true, true, false, true,
       {"runas:--as_admin_user --tried_admin_user"}},
      {"user declines the prompt", L"--as_admin_user", false, true, false, false, false,
       {"runas:--as_admin_user --tried_admin_user"}},
      {"elevated copy stays", L"--as_admin_user --tried_admin_user", false, true, true, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.admin = c.admin;
    system.vista = c.vista;
    system.desktop_ok = c.start_ok;
    // 5 is not above 32, so the fake prompt fails exactly when start_ok is false.
    system.runas_result = c.start_ok ? 42 : 5;
    CCommandLine command_line;
    command_line.Parse(c.line);
    ProductInfo info;
    CRelaunchChecks checks(command_line, c.line, info, system.Platform());
    EXPECT_EQ(c.desktop_expected, checks.CheckRunAsDesktopUser());
    // The admin check runs only when the desktop check returned false, so calls holds at most one
    // launch.
    if (!c.desktop_expected) {
      EXPECT_EQ(c.admin_expected, checks.CheckRunAsAdmin());
    }
    EXPECT_EQ(c.calls, system.calls);
  }
}

TEST(RelaunchChecks, MarkerSkipsTheRightsQueries) {
  FakeSystem system;
  CCommandLine command_line;
  command_line.Parse(L"--as_desktop_user --tried_desktop_user");
  ProductInfo info;
  CRelaunchChecks checks(command_line, L"--as_desktop_user --tried_desktop_user", info, system.Platform());
  EXPECT_FALSE(checks.CheckRunAsDesktopUser());
  // Zero queries shows that the tried_desktop_user marker is tested before any rights query.
  EXPECT_EQ(0, system.queries);
}

TEST(RelaunchChecks, InstallModeDecisions) {
  const struct {
    const char* name;
    std::wstring line;
    bool quiet;
    int installed;
    bool admin;
    HRESULT task;
    INT_PTR runas;
    bool goes_on;
    int mode;
    std::vector<std::string> calls;
  } cases[] = {
      {"new, current user", L"", false, 0, false, E_FAIL, 42, true, 1, {}},
      {"new, all users, elevated", L"--install_mode=all_user", false, 0, true, E_FAIL, 42, true, 2, {}},
      {"per-user install wins over all_user", L"--install_mode=all_user", false, 1, false, E_FAIL, 42, true, 1, {}},
      {"all users, by the task", L"--install_mode=all_user", false, 0, false, S_OK, 42, false, 0,
       {"task", "update_install_admin_task=0"}},
      {"all users, task fails, prompt accepted", L"--install_mode=all_user", false, 0, false, E_FAIL, 42, false, 0,
       {"task", "update_install_admin_task=-2147467259", "runas:--install_mode=all_user --tried_admin_user",
        "update_install_admin_uac=42"}},
      {"all users, task fails, prompt declined", L"--install_mode=all_user", false, 0, false, E_FAIL, 5, false, 0,
       {"task", "update_install_admin_task=-2147467259", "runas:--install_mode=all_user --tried_admin_user",
        "update_install_admin_uac=5", "update_install_admin_fail=5"}},
      {"quiet: never a prompt", L"--install_mode=all_user", true, 0, false, E_FAIL, 42, false, 0,
       {"task", "update_install_admin_task=-2147467259", "update_install_admin_fail=0"}},
      {"existing all-users install, elevation tried", L"--tried_admin_user", false, 2, false, E_FAIL, 42, true, 1, {}},
      {"existing all-users install, elevated", L"--install_mode=cur_user", true, 2, true, E_FAIL, 42, true, 2, {}},
  };
  // E_FAIL, widened to long long, prints as -2147467259 in the report strings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.installed = c.installed;
    system.admin = c.admin;
    system.task_result = c.task;
    system.runas_result = c.runas;
    CCommandLine command_line;
    command_line.Parse(c.line);
    ProductInfo info;
    CRelaunchChecks checks(command_line, c.line, info, system.Platform());
    // mode starts at 0, so each case that stops expects 0 and proves that mode was left untouched.
    int mode = 0;
    EXPECT_EQ(c.goes_on, checks.CheckInstallMode(c.quiet, &mode));
    EXPECT_EQ(c.mode, mode);
    EXPECT_EQ(c.calls, system.calls);
  }
}

}  // namespace

namespace {

// The real runas road, with a program that leaves a mark: the verb starts it with the
// parameters passed on.
TEST(RelaunchChecks, RunasStartsTheProgramWithTheParameters) {
  CTestScratchDir dir;
  const std::wstring mark = dir.Join(L"relaunched.txt");
  ProductInfo info;
  const RelaunchPlatform platform = RelaunchPlatform::System(info);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  // The parameters make cmd.exe write the marker text into the file, so finding it proves that
  // they were passed on.
  EXPECT_GT(platform.run_as_admin(cmd, L"/c echo --tried_admin_user> \"" + mark + L"\""), 32);
  std::string text;
  // ShellExecuteW returns before the child has written, so the read is retried every 100 ms, for
  // at most 100 tries (10 seconds), while it yields nothing.
  for (int i = 0; i < 100 && Utils::ReadFileToString(mark, &text) <= 0; ++i) Sleep(100);
  EXPECT_NE(std::string::npos, text.find("--tried_admin_user"));
}

}  // namespace
