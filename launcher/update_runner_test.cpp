// The elevated runner starts programs with the highest rights for whoever can start the
// update task: these tests hold its signature rules and its hold on the checked file,
// with copies of a plain program signed by throwaway certificates (see the build).
#include "launcher/update_runner.h"

#include <softpub.h>

#include <iostream>

#include <gtest/gtest.h>

#include "framework/files/path_utils.h"
#include "framework/testing/test_app_env.h"
#include "framework/testing/test_scratch_dir.h"
#include "framework/text/base64.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

// In the table tests, kSigner is the launcher's own signer name and kPublisher a name found only
// in the publisher list.
const wchar_t kSigner[] = L"Orvel Launcher Test Signer";
const wchar_t kPublisher[] = L"Orvel Launcher Test Publisher";

// For example, Fixture(L"helper") is runner_helper.exe in the test executable's own folder.
std::wstring Fixture(const wchar_t* name) {
  return Utils::JoinPath(Utils::GetModuleDirectory(), std::wstring(L"runner_") + name + L".exe");
}

// Status 0, the given signer name, and verified set.
SignatureCheck Verified(const wchar_t* signer) { return {0, signer, true}; }

// A program passes with 0 when its signature verified and its signer either equals the launcher's
// verified signer exactly or is in the list. If the program did not verify, or the launcher's
// digest is bad, the result is -13. If the program verified but neither match holds, the result is
// -14: the case-only difference shows the comparison is case-sensitive. An unsigned launcher, or
// one whose chain failed, loses its name for the comparison but is not refused as altered.
TEST(CheckRunSignatures, OnlyVerifiedNamesCount) {
  const std::vector<std::wstring> trusted = {kPublisher, L"Second Publisher"};
  const SignatureCheck unsigned_file = {static_cast<LONG>(TRUST_E_NOSIGNATURE), L"", false};
  const SignatureCheck altered_signer = {static_cast<LONG>(TRUST_E_BAD_DIGEST), kSigner, false};
  const SignatureCheck untrusted_signer = {static_cast<LONG>(CERT_E_UNTRUSTEDROOT), kSigner, false};
  const struct {
    const char* name;
    SignatureCheck launcher;
    SignatureCheck program;
    int expected;
  } cases[] = {
      {"same signer", Verified(kSigner), Verified(kSigner), 0},
      {"trusted publisher", Verified(kSigner), Verified(kPublisher), 0},
      {"second trusted publisher", Verified(kSigner), Verified(L"Second Publisher"), 0},
      {"publisher, launcher unsigned", unsigned_file, Verified(kPublisher), 0},
      {"other signer", Verified(kSigner), Verified(L"Someone Else"), -14},
      {"name differs in case only", Verified(kSigner), Verified(L"orvel launcher test signer"), -14},
      {"launcher unsigned, program signed", unsigned_file, Verified(kSigner), -14},
      {"unsigned pair", unsigned_file, unsigned_file, -13},
      {"program unsigned", Verified(kSigner), unsigned_file, -13},
      {"program altered after signing", Verified(kSigner), altered_signer, -13},
      {"program chain not trusted, same name", Verified(kSigner), untrusted_signer, -13},
      {"launcher altered after signing", altered_signer, Verified(kSigner), -13},
      // A name whose signature did not verify is never compared.
      {"launcher chain not trusted", untrusted_signer, Verified(kSigner), -14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CheckRunSignatures(c.launcher, c.program, trusted)) << c.name;
  }
}

TEST(IsRunTargetInInstallDir, OnlyNormalDrivePathsInsideTheInstallDir) {
  const std::wstring dir = L"C:\\Program Files\\Mivo";
  const struct {
    const wchar_t* run_exe;
    const wchar_t* install_dir;
    bool expected;
  } cases[] = {
      {L"C:\\Program Files\\Mivo\\uninstall.exe", dir.c_str(), true},
      {L"C:\\Program Files\\Mivo\\app\\Mivo.exe", dir.c_str(), true},
      {L"c:\\program files\\mivo\\Mivo.exe", dir.c_str(), true},
      {L"C:\\Program Files\\Mivo\\Mivo.exe", L"C:\\Program Files\\Mivo\\", true},
      {L"C:\\Users\\me\\Downloads\\Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo2\\Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\..\\Other\\Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\.\\Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo/../Other/Mivo.exe", dir.c_str(), false},
      {L"C:/Program Files/Mivo/Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\\\Mivo.exe", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\Mivo.exe.", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\Mivo.exe:stream", dir.c_str(), false},
      {L"C:\\Program Files\\Mivo\\CON", dir.c_str(), false},
      {L"Mivo.exe", dir.c_str(), false},
      {L"app\\Mivo.exe", dir.c_str(), false},
      {L"C:Mivo.exe", dir.c_str(), false},
      {L"\\Program Files\\Mivo\\Mivo.exe", dir.c_str(), false},
      {L"\\\\server\\share\\Program Files\\Mivo\\Mivo.exe", dir.c_str(), false},
      {L"\\\\?\\C:\\Program Files\\Mivo\\Mivo.exe", dir.c_str(), false},
      {L"\\\\.\\C:\\Program Files\\Mivo\\Mivo.exe", dir.c_str(), false},
      {L"\\\\?\\UNC\\server\\share\\Mivo.exe", dir.c_str(), false},
      // No machine-wide installation, or a record that is no drive path.
      {L"C:\\Program Files\\Mivo\\Mivo.exe", L"", false},
      {L"Mivo\\Mivo.exe", L"Mivo", false},
      {L"C:\\Mivo.exe", L"C:\\Program Files\\Mivo\\..\\..", false},
      {L"\\\\server\\share\\Mivo\\Mivo.exe", L"\\\\server\\share\\Mivo", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, IsRunTargetInInstallDir(c.run_exe, c.install_dir))
        << Utils::WideToUtf8(c.run_exe) << " in " << Utils::WideToUtf8(c.install_dir);
  }
}

// Each run type starts its one program of the installation: the launcher and the
// application take switches from whoever writes the task's argument.
TEST(IsRunTargetOfType, EachRunTypeStartsItsOneProgram) {
  // run_install, run_update and run_unzip accept only update.exe, and run_uninstall only
  // uninstaller_name, each directly in install_dir. The file name matches case-insensitively but
  // the run type exactly, so Run_Install and an empty type fail.
  RunnerContext context;
  context.install_dir = L"C:\\Program Files\\Mivo";
  context.uninstaller_name = L"uninstall.exe";
  const struct {
    const wchar_t* run_type;
    const wchar_t* run_exe;
    bool expected;
  } cases[] = {
      {L"run_install", L"C:\\Program Files\\Mivo\\update.exe", true},
      {L"run_update", L"C:\\Program Files\\Mivo\\update.exe", true},
      {L"run_unzip", L"C:\\Program Files\\Mivo\\update.exe", true},
      {L"run_uninstall", L"C:\\Program Files\\Mivo\\uninstall.exe", true},
      {L"run_install", L"c:\\program files\\mivo\\UPDATE.EXE", true},
      {L"run_uninstall", L"C:\\Program Files\\Mivo\\update.exe", false},
      {L"run_install", L"C:\\Program Files\\Mivo\\uninstall.exe", false},
      // The launcher and the application.
      {L"run_install", L"C:\\Program Files\\Mivo\\Mivo.exe", false},
      {L"run_uninstall", L"C:\\Program Files\\Mivo\\Mivo.exe", false},
      {L"run_update", L"C:\\Program Files\\Mivo\\app\\Mivo.exe", false},
      {L"run_install", L"C:\\Program Files\\Mivo\\app\\update.exe", false},
      {L"run_install", L"C:\\Program Files\\Mivo\\update.exe.exe", false},
      {L"run_install", L"C:\\Program Files\\Mivo\\app\\..\\update.exe", false},
      {L"run_install", L"C:\\Other\\update.exe", false},
      {L"Run_Install", L"C:\\Program Files\\Mivo\\update.exe", false},
      {L"", L"C:\\Program Files\\Mivo\\update.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, IsRunTargetOfType(c.run_type, c.run_exe, context))
        << Utils::WideToUtf8(std::wstring(c.run_type) + L" " + c.run_exe);
  }
  // Without an install dir nothing matches, not even a path that passed above.
  context.install_dir.clear();
  EXPECT_FALSE(IsRunTargetOfType(L"run_install", L"C:\\Program Files\\Mivo\\update.exe", context));
}

// What the runner hands on is what the suite's own requesters put there for the run type,
// written again by the runner; anything else refuses the run.
struct ParamsCase {
  const char* name;
  // The switch line already decoded; the RunUpdate tests Base64-encode it into the request.
  std::wstring params;
  std::wstring rebuilt;  // empty with refused
  bool refused;
};

void ExpectRebuilt(const wchar_t* run_type, const std::vector<ParamsCase>& cases) {
  const std::wstring dir = L"C:\\Program Files\\Mivo";
  for (const ParamsCase& c : cases) {
    SCOPED_TRACE(std::string(Utils::WideToUtf8(run_type)) + ": " + c.name);
    // Starting from "stale" shows the output is cleared on refusal and fully replaced on success.
    std::wstring rebuilt = L"stale";
    EXPECT_EQ(c.refused ? kRunRefused : 0, RebuildRunParams(run_type, c.params, dir, &rebuilt));
    EXPECT_EQ(c.refused ? L"" : c.rebuilt, rebuilt);
  }
}

const wchar_t kInside[] = L"C:\\Program Files\\Mivo";
const std::wstring kUser = L"C:\\Users\\me\\AppData\\Local\\Mine";

// Shared by run_install and run_update, which accept the same switches. The output follows the
// runner's own order and uses "--" prefixes: "--tried_admin_user --disable_task_schedule=1
// --show_quit_msg" comes back with show_quit_msg first and tried_admin_user last. target_dir,
// log_dir and skin_dir must name drive paths inside the install dir. A repeated switch, in any
// prefix, refuses the whole line, as does a positional argument, an unknown switch or command, or
// an empty value.
std::vector<ParamsCase> InstallCases() {
  // Two backslashes before the closing quote read as one under the usual command-line rule, so the
  // folder ends in a single backslash and the quote still closes; the rebuilt line keeps this
  // spelling.
  const std::wstring logs = L"--log_dir=\"C:\\Program Files\\Mivo\\logs\\\\\"";
  return {
      {"nothing", L"", L"", false},
      {"the windowed installation's relaunch", L"--install_mode=all_user --lang=jp --tried_admin_user",
       L"--install_mode=all_user --lang=jp --tried_admin_user", false},
      {"the quiet installation's relaunch, a folder ending in a backslash",
       L"--command=quiet_install --target_dir=\"C:\\Program Files\\Mivo\" --run_on_done=1 " + logs +
           L" --tried_admin_user",
       L"--command=quiet_install --target_dir=\"C:\\Program Files\\Mivo\" --run_on_done=1 " + logs +
           L" --tried_admin_user",
       false},
      {"booleans keep their value form", L"--tried_admin_user --disable_task_schedule=1 --show_quit_msg",
       L"--show_quit_msg --disable_task_schedule=1 --tried_admin_user", false},
      {"other prefixes, written the suite's way", L"/lang=en -tried_admin_user",
       L"--lang=en --tried_admin_user", false},
      {"a skin inside the installation", L"--skin_dir=\"C:\\Program Files\\Mivo\\skin\"",
       L"--skin_dir=\"C:\\Program Files\\Mivo\\skin\"", false},
      {"unpack over any file", L"--command=unpack --dest_path=C:\\Windows\\System32\\x.dll", L"", true},
      {"unzip into any folder", L"--command=unzip --dest_dir=C:\\victim", L"", true},
      {"a log folder outside", L"--log_dir=C:\\Users\\me\\logs", L"", true},
      {"a skin of the user's", L"--skin_dir=" + kUser, L"", true},
      {"an empty path", L"--log_dir=", L"", true},
      {"the version service's test environment", L"--tve=ppe", L"", true},
      {"given twice", L"--lang=en --lang=jp", L"", true},
      {"given twice in other spellings", L"--tried_admin_user /tried_admin_user", L"", true},
      {"a positional argument", L"--install_mode=all_user C:\\x", L"", true},
      {"a switch of no installation", L"--x=\"a b\\\\\" --install_mode=all_user", L"", true},
      {"out through ..", L"--target_dir=\"C:\\Program Files\\Mivo\\..\\..\\Windows\"", L"", true},
      {"a folder beside it", L"--target_dir=\"C:\\Program Files\\Mivo2\"", L"", true},
      {"a share", L"--log_dir=\\\\server\\share\\Mivo", L"", true},
      {"a device path", L"--log_dir=\\\\?\\C:\\Program Files\\Mivo\\logs", L"", true},
      {"relative", L"--log_dir=logs", L"", true},
      {"a command of no installation", L"--command=msi_uninstall", L"", true},
  };
}

TEST(RebuildRunParams, RunInstall) { ExpectRebuilt(L"run_install", InstallCases()); }
TEST(RebuildRunParams, RunUpdate) { ExpectRebuilt(L"run_update", InstallCases()); }

// run_unzip requires --command=unzip and may leave out dest_dir; when dest_dir is given it must be
// inside the install dir. Other commands, unpack's dest_path, and user-side log or skin folders
// refuse the line.
TEST(RebuildRunParams, RunUnzip) {
  ExpectRebuilt(L"run_unzip",
                {
                    {"into a version folder", L"--command=unzip --dest_dir=\"C:\\Program Files\\Mivo\\2.0.0\\\\\"",
                     L"--command=unzip --dest_dir=\"C:\\Program Files\\Mivo\\2.0.0\\\\\"", false},
                    {"beside the update installer", L"--command=unzip", L"--command=unzip", false},
                    {"into any folder", L"--command=unzip --dest_dir=C:\\victim", L"", true},
                    {"without the command", L"--dest_dir=\"C:\\Program Files\\Mivo\\2.0.0\"", L"", true},
                    {"another command", L"--command=unpack --dest_dir=\"C:\\Program Files\\Mivo\"", L"", true},
                    {"unpack's switch", L"--command=unzip --dest_path=C:\\Windows\\x.dll", L"", true},
                    {"a log folder outside", L"--command=unzip --log_dir=" + kUser, L"", true},
                    {"a skin of the user's", L"--command=unzip --skin_dir=" + kUser, L"", true},
                    {"a positional argument", L"--command=unzip x", L"", true},
                });
}

TEST(RebuildRunParams, RunUninstall) {
  // Exactly one --source_path, naming a file inside the install dir; the rebuilt line puts it
  // first, before --lang and the flags.
  const std::wstring installed = L"--source_path=\"C:\\Program Files\\Mivo\\uninstall.exe\"";
  // An unknown switch whose quoted value ends in an escaped backslash refuses the line, whether it
  // stands before or after source_path.
  ExpectRebuilt(
      L"run_uninstall",
      {
          {"the copy's relaunch", installed + L" --quiet --disallow_encode_log --tried_admin_user",
           installed + L" --quiet --disallow_encode_log --tried_admin_user", false},
          {"confirmed, with a language", L"--lang=en " + installed + L" --tried_admin_user",
           installed + L" --lang=en --tried_admin_user", false},
          {"source_path twice", installed + L" " + installed, L"", true},
          {"source_path of the user's", L"--quiet --source_path=" + kUser + L"\\uninstall.exe", L"", true},
          {"the trailing-backslash form",
           L"--quiet --tried_admin_user --source_path=" + kUser + L"\\uninstall.exe --x=\"a b\\\\\"", L"", true},
          {"the trailing-backslash form before the copy's source_path",
           L"--quiet --x=\"a b\\\\\" " + installed, L"", true},
          {"an installer's switch", installed + L" --log_dir=" + kUser, L"", true},
          {"a positional argument", installed + L" C:\\x", L"", true},
      });
}

TEST(RebuildRunParams, UnknownRunTypeHandsOnNothing) {
  std::wstring rebuilt;
  // Unlike run_install, where an empty line passes, an unknown type is refused even with nothing
  // to hand on.
  EXPECT_EQ(kRunRefused, RebuildRunParams(L"run_other", L"", kInside, &rebuilt));
}

// Each test starts with a fresh scratch install dir, the signer fixture as launcher, admin rights
// and run_install; tests adjust request_ and context_, then call Run().
class UpdateRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.is_admin = true;
    context_.launcher_path = Fixture(L"signer");
    context_.install_dir = install_dir_.path();
    context_.trusted_publishers = {kPublisher, L"Second Publisher"};
    // The process id in the name keeps test processes that run at the same time from sharing one
    // event.
    context_.success_event_name =
        L"OrvelRunnerTest" + Utils::GetCurrentProcessIdString() + L"SuccessEvent";
    request_.run_type = L"run_install";
  }

  // The event as a requester sees it: set once.
  bool EventWasSet() {
    // Opening fails when no event of that name exists, which counts as not set; the zero wait only
    // samples the state.
    CScopedKernelHandle event(OpenEventW(SYNCHRONIZE, FALSE, context_.success_event_name.c_str()));
    return event.valid() && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
  }

  // Now and then Wine loses a new process while it starts it, before any of its code
  // runs, and CreateProcess fails: a start that failed so is made once more.
  int Run() {
    // A copy, so the wrapping hook does not replace context_.before_start, which it still calls
    // after noting that the start was reached.
    RunnerContext context = context_;
    bool starting = false;
    context.before_start = [&] {
      starting = true;
      if (context_.before_start) context_.before_start();
    };
    // Drops the handle from the previous run before the next run fills it.
    success_event_.reset();
    int result = RunUpdate(request_, context, &success_event_);
    // Only a -15 after the hook ran is tried again, and only once; a -15 that comes before the
    // hook is returned as it is.
    if (result == -15 && starting) {
      std::cerr << "the program did not start (error " << GetLastError() << "), once more\n";
      starting = false;
      result = RunUpdate(request_, context, &success_event_);
    }
    return result;
  }

  // The fixture as the installation's update installer, the program run_install starts.
  std::wstring PutUpdateInstaller(const wchar_t* fixture) {
    const std::wstring path = install_dir_.Join(L"update.exe");
    // FALSE allows overwriting, so each case replaces the program the previous case copied there.
    EXPECT_TRUE(CopyFileW(Fixture(fixture).c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
  }

  CTestScratchDir install_dir_;
  RunRequest request_;
  RunnerContext context_;
  // Receives the event handle RunUpdate hands back; Run closes it before each run.
  CScopedKernelHandle success_event_;
};

// The CheckRunSignatures rules, applied to real signed files. Result 1 means the program was
// started and exited within the wait, and only then is the event set. For example, an unsigned
// launcher running a signed program gives -14, and a tampered program gives -13.
TEST_F(UpdateRunnerTest, SignedFixtures) {
  const struct {
    const wchar_t* launcher;
    const wchar_t* program;
    int expected;
  } cases[] = {
      {L"signer", L"signer", 1},    {L"signer", L"publisher", 1}, {L"signer", L"other", -14},
      {L"unsigned", L"unsigned", -13}, {L"signer", L"unsigned", -13}, {L"signer", L"tampered", -13},
      {L"tampered", L"signer", -13}, {L"unsigned", L"signer", -14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.launcher) + L" runs " + c.program));
    context_.launcher_path = Fixture(c.launcher);
    request_.run_exe = PutUpdateInstaller(c.program);
    // A wait makes the result depend on the program's exit, not just on its start.
    request_.wait_time_ms = L"10000";
    EXPECT_EQ(c.expected, Run());
    EXPECT_EQ(c.expected == 1, EventWasSet());
  }
}

TEST_F(UpdateRunnerTest, RefusesBeforeLookingAtTheProgram) {
  request_.run_exe = Fixture(L"signer");
  context_.is_admin = false;
  // Without admin rights the run is refused with -6, before anything else.
  EXPECT_EQ(-6, Run());
  context_.is_admin = true;
  for (const wchar_t* type : {L"", L"Run_Install", L"run_other"}) {
    request_.run_type = type;
    // Types outside the four, including a case variant, give -12.
    EXPECT_EQ(-12, Run());
  }
  request_.run_type = L"run_unzip";
  request_.run_exe = install_dir_.Join(L"update.exe");
  // Parameters travel Base64-encoded, and run_unzip accepts this line, so the -15 comes from the
  // missing update.exe, not from the parameters.
  request_.run_params = Utils::Base64EncodeString(L"--command=unzip");
  EXPECT_EQ(-15, Run());
  request_.run_params.clear();
  // The launcher itself, signed like itself, is not the update installer.
  context_.install_dir = Utils::GetModuleDirectory();
  request_.run_type = L"run_install";
  request_.run_exe = Fixture(L"signer");
  EXPECT_EQ(-16, Run());
  // A signed program outside the install directory is not looked at.
  context_.install_dir = Utils::JoinPath(Utils::GetModuleDirectory(), L"install");
  request_.run_exe = Fixture(L"signer");
  EXPECT_EQ(-16, Run());
  EXPECT_FALSE(EventWasSet());
}

// The helper takes its steps from the environment: the runner hands on switches only.
TEST_F(UpdateRunnerTest, WaitsAndHandsOnTheExitCode) {
  // The helper fixture stands in for update.exe; its behaviour comes from ORVEL_HELPER_STEPS, set
  // per case.
  request_.run_exe = PutUpdateInstaller(L"helper");
  request_.run_params = Utils::Base64EncodeString(L"--lang=en --tried_admin_user");
  // With a wait, exit code 0 becomes 1 and any other code is handed on (2 stays 2); a program
  // still running when the 200 ms wait ends gives 259. Only result 1 sets the event.
  const struct {
    const wchar_t* steps;
    const wchar_t* wait;
    int expected;
  } cases[] = {
      {L"exit 2", L"5000", 2},
      {L"exit 0", L"5000", 1},
      {L"sleep 3000 exit 0", L"200", 259},
      {L"sleep 3000 exit 5", L"", 1},         // no wait: started is enough
      {L"exit 3", L"soon", 1},                // not a number: no wait
      {L"exit 3", L"99999999999", 1},         // past 32 bits: no wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.steps) + L" / " + c.wait));
    // Set only for this case and restored when the loop body ends.
    CScopedEnvVar steps(L"ORVEL_HELPER_STEPS", c.steps);
    request_.wait_time_ms = c.wait;
    EXPECT_EQ(c.expected, Run());
    EXPECT_EQ(c.expected == 1, EventWasSet());
  }
}

// A refused request starts nothing: the program, had it started, would set the event.
TEST_F(UpdateRunnerTest, RunParamsNotHandedOnStartNothing) {
  const std::wstring started_event =
      L"OrvelRunnerTest" + Utils::GetCurrentProcessIdString() + L"Started";
  // Auto-reset: the zero wait at the end of a case that found it set also clears it, so every case
  // starts unset.
  CScopedKernelHandle started(CreateEventW(nullptr, FALSE, FALSE, started_event.c_str()));
  ASSERT_TRUE(started.valid());
  CScopedEnvVar steps(L"ORVEL_HELPER_STEPS", L"set " + started_event + L" exit 0");
  const std::wstring update = PutUpdateInstaller(L"helper");
  const std::wstring uninstall = install_dir_.Join(L"uninstall.exe");
  // A second helper copy, as the target of run_uninstall.
  ASSERT_TRUE(CopyFileW(Fixture(L"helper").c_str(), uninstall.c_str(), FALSE));
  // Names the real uninstall.exe inside the install dir, as run_uninstall requires.
  const std::wstring installed = L"--source_path=\"" + uninstall + L"\"";
  const std::wstring user = L"C:\\Users\\me\\AppData\\Local\\Mine";
  const struct {
    const wchar_t* run_type;
    std::wstring run_exe;
    std::wstring params;
    int expected;
  } cases[] = {
      {L"run_install", update, L"--command=unpack --dest_path=C:\\Windows\\x.dll", -16},
      {L"run_unzip", update, L"--command=unzip --dest_dir=" + user, -16},
      {L"run_update", update, L"--log_dir=" + user, -16},
      {L"run_install", update, L"--skin_dir=" + user, -16},
      {L"run_uninstall", uninstall, installed + L" " + installed, -16},
      {L"run_uninstall", uninstall,
       L"--quiet --tried_admin_user --source_path=" + user + L"\\uninstall.exe --x=\"a b\\\\\"", -16},
      {L"run_install", update, L"--install_mode=all_user C:\\x", -16},
      // What the suite asks goes through.
      {L"run_install", update, L"--install_mode=all_user --tried_admin_user", 1},
      {L"run_unzip", update, L"--command=unzip --dest_dir=\"" + install_dir_.Join(L"2.0.0") + L"\"", 1},
      {L"run_uninstall", uninstall, installed + L" --quiet --tried_admin_user", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::WideToUtf8(std::wstring(c.run_type) + L" " + c.params));
    request_.run_type = c.run_type;
    request_.run_exe = c.run_exe;
    request_.run_params = Utils::Base64EncodeString(c.params);
    request_.wait_time_ms = L"10000";
    EXPECT_EQ(c.expected, Run());
    EXPECT_EQ(c.expected == 1, EventWasSet());
    // The started event tells whether the helper actually ran, independently of the result code.
    EXPECT_EQ(c.expected == 1, WaitForSingleObject(started.get(), 0) == WAIT_OBJECT_0);
  }
}

// Between the check and the start nobody can change, replace, move or delete the file
// that was checked, so the program that starts is the one whose signature verified.
TEST_F(UpdateRunnerTest, CheckedFileCannotBeReplacedBeforeItStarts) {
  CTestScratchDir scratch;
  // The file the runner must hold; aside is the name used to try moving it away.
  const std::wstring program = scratch.Join(L"update.exe");
  const std::wstring aside = scratch.Join(L"aside.exe");
  ASSERT_TRUE(CopyFileW(Fixture(L"helper").c_str(), program.c_str(), FALSE));
  context_.install_dir = scratch.path();
  request_.run_exe = program;
  CScopedEnvVar steps(L"ORVEL_HELPER_STEPS", L"exit 7");
  request_.wait_time_ms = L"10000";
  bool hook_ran = false;
  // Runs after the check, just before the start; every attempt to change the file must fail while
  // the runner holds it.
  context_.before_start = [&] {
    hook_ran = true;
    EXPECT_FALSE(CopyFileW(Fixture(L"other").c_str(), program.c_str(), FALSE));
    // The writer asks for full sharing, so only the share mode of the runner's own handle can make
    // this open fail.
    HANDLE writer = CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    // If the open did succeed, the handle is closed so the test does not keep holding the file.
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(program.c_str()));
    EXPECT_FALSE(MoveFileW(program.c_str(), aside.c_str()));
    EXPECT_FALSE(MoveFileExW(Fixture(L"other").c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING));
  };
  // The helper exits with 7 as asked; runner_other.exe (a plain program) would exit with 0.
  EXPECT_EQ(7, Run());
  // Shows that the expectations inside the hook were actually reached.
  EXPECT_TRUE(hook_ran);
  // Released once the program has started.
  EXPECT_TRUE(MoveFileW(program.c_str(), aside.c_str()));
}

}  // namespace
