// The requests the suite's own programs put into the update task, built by their real
// code, pass the runner's run-params check, and what the runner hands on reads back as
// the requester wrote it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/app/command_line.h"
#include "framework/files/path_utils.h"
#include "framework/registry/registry_utils.h"
#include "framework/testing/scoped_registry_override.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/base64.h"
#include "framework/text/text_conversion.h"
#include "installer/relaunch_checks.h"
#include "launcher/task_run_params.h"
#include "uninstaller/temp_uninstaller.h"
#include "uninstaller/uninstall_app.h"

namespace {

// The two parts of a task argument that the runner checks, with params already decoded from Base64
// so that the tests compare plain command lines.
struct TaskRequest {
  std::wstring run_type;
  std::wstring params;
};

// Reads an argument the way the task carries it: the run type as given, and run-params decoded
// back to the command line the requester encoded.
TaskRequest ParseTaskArgument(const std::wstring& argument) {
  CCommandLine parsed;
  parsed.Parse(argument);
  return {parsed.GetString(L"run-type"), Utils::Base64DecodeString(parsed.GetString(L"run-params"))};
}

// The runner's check of a request, and the switch map of the program it starts reading
// exactly what the requester put there.
void ExpectHandedOnAsWritten(const TaskRequest& request, const std::wstring& install_dir) {
  // Each failure names the run type and the decoded params, since the tests call this once per
  // loop case.
  SCOPED_TRACE(Utils::WideToUtf8(request.run_type + L": " + request.params));
  std::wstring rebuilt;
  // A refusal returns kRunRefused and stops the test here, before any comparison.
  ASSERT_EQ(0, RebuildRunParams(request.run_type, request.params, install_dir, &rebuilt));
  CCommandLine asked;
  asked.Parse(request.params);
  CCommandLine received;
  received.Parse(rebuilt);
  // Maps are compared rather than strings: the rebuilt line follows the run type's list order and
  // the suite's quoting, so its text may differ from the request while every switch reads back
  // with the same value.
  EXPECT_EQ(asked.switches(), received.switches()) << Utils::WideToUtf8(rebuilt);
  // The rebuilt line holds only --name or --name=value arguments, so a positional argument here
  // would mean a quoted value was split apart.
  EXPECT_TRUE(received.positional().empty());
}

TEST(TaskRequests, TheInstallersElevationPassesTheRunner) {
  // Matches the target_dir and log_dir values below, so those path switches pass the
  // install-directory check.
  const std::wstring install_dir = L"C:\\Program Files\\Mivo";
  // Covers an empty line, boolean switches, a quoted path with spaces and a quoted path ending in
  // backslashes, whose quoting must survive the round trip.
  const std::wstring lines[] = {
      L"",
      L"--install_mode=all_user",
      L"--lang=jp --disallow_encode_log",
      L"--command=quiet_install --target_dir=\"C:\\Program Files\\Mivo\" --run_on_done=1 --show_quit_msg",
      L"--command=quiet_install --log_dir=\"C:\\Program Files\\Mivo\\logs\\\\\" --disable_desktop_shortcuts",
  };
  ProductInfo info;
  for (const std::wstring& line : lines) {
    // A fresh platform and vector per line, so each case sees only its own request.
    RelaunchPlatform platform;
    std::vector<std::wstring> arguments;
    // The fakes fix a later Windows, a process without admin rights and a fixed installed mode,
    // the conditions under which this test expects CheckInstallMode to ask the update task once.
    platform.is_vista_or_later = [] { return true; };
    platform.is_running_as_admin = [] { return false; };
    platform.get_installed_mode = [](const std::wstring&) { return 2; };
    // Records the argument instead of starting the task, and answers S_OK.
    platform.run_update_task = [&](const ProductInfo&, const std::wstring& argument) {
      arguments.push_back(argument);
      return S_OK;
    };
    platform.report = [](const std::string&, const std::string&) {};
    CCommandLine command_line;
    command_line.Parse(line);
    CRelaunchChecks checks(command_line, line, info, platform);
    int mode = 0;
    EXPECT_FALSE(checks.CheckInstallMode(true, &mode));
    ASSERT_EQ(1u, arguments.size());
    const TaskRequest request = ParseTaskArgument(arguments[0]);
    EXPECT_EQ(L"run_install", request.run_type);
    ExpectHandedOnAsWritten(request, install_dir);
  }
}

// Elevation fake for the uninstaller: a later Windows, no admin rights, task requests recorded,
// and RunAs never starting anything.
class CRecordingElevation : public CElevation {
 public:
  explicit CRecordingElevation(std::vector<std::wstring>* arguments) : arguments_(arguments) {}
  bool IsVistaOrLater() override { return true; }
  bool IsRunningAsAdmin() override { return false; }
  HRESULT RunUpdateTask(const ProductInfo&, const std::wstring& argument) override {
    arguments_->push_back(argument);
    return S_OK;
  }
  INT_PTR RunAs(const std::wstring&, const std::wstring&, const std::wstring&) override { return 0; }

 private:
  // Not owned: points at the test's vector, which outlives the app.
  std::vector<std::wstring>* arguments_;
};

class CRequestingUninstallApp : public CUninstallApp {
 public:
  explicit CRequestingUninstallApp(std::vector<std::wstring>* arguments)
      : CUninstallApp(std::make_unique<CRecordingElevation>(arguments)) {
    product_info_.product_key = L"Mivo";
  }
  using CUninstallApp::_CheckRunAsAdmin;
};

// The copy of the uninstaller asks for the installed one with its own command line, the
// one the installed uninstaller built for it.
TEST(TaskRequests, TheUninstallersElevationPassesTheRunner) {
  CScopedRegistryOverride registry;
  ASSERT_TRUE(registry.ok());
  CTestScratchDir install_dir;
  const std::wstring installed = install_dir.Join(L"uninstall.exe");
  // A real file named uninstall.exe inside the scratch install directory, the program a
  // run_uninstall request must name.
  ASSERT_TRUE(CopyFileW(Utils::GetModulePath().c_str(), installed.c_str(), FALSE));
  // The install directory recorded in HKLM under the product key, within the scoped override.
  ASSERT_TRUE(Utils::SetRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Mivo", L"InstallDir", install_dir.path()));
  const std::vector<std::wstring> argvs[] = {
      {installed},
      {installed, L"--quiet", L"--disallow_encode_log"},
      {installed, L"--lang=en", L"--as_admin_user"},
      // A caller's source_path does not reach the copy, so it is not asked for either.
      {installed, L"--quiet", L"--source_path=C:\\Users\\me\\Mine\\uninstall.exe"},
  };
  for (const std::vector<std::wstring>& argv : argvs) {
    // The copy's command line, as the installed uninstaller builds it from its own argv.
    const std::wstring copy_line = ProjUtils::BuildTempUninstallerParams(argv, installed);
    std::vector<std::wstring> arguments;
    CRequestingUninstallApp app(&arguments);
    EXPECT_EQ(0, app._CheckRunAsAdmin(copy_line, true, 2));
    ASSERT_EQ(1u, arguments.size());
    const TaskRequest request = ParseTaskArgument(arguments[0]);
    EXPECT_EQ(L"run_uninstall", request.run_type);
    ExpectHandedOnAsWritten(request, install_dir.path());
    CCommandLine asked;
    asked.Parse(request.params);
    EXPECT_EQ(installed, asked.GetString(L"source_path"));
  }
}

}  // namespace
