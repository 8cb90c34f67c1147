/*
 * Starts an update installer or uninstaller with admin rights, as a task request names it, but
 * only after a fixed chain of checks. The process must be admin, the run type must be known, and
 * the target must be that type's own program inside the install directory. RebuildRunParams must
 * accept the run-params, and the program's signature must match the launcher's signer or a trusted
 * publisher. The program is held open and its signature is read through that hold, so the verified
 * file is the one started, with only the rebuilt params. After an optional wait, a zero result
 * leaves a named success event set.
 */
#include "launcher/update_runner.h"

#include <softpub.h>

#include <cwchar>

#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/system/held_program.h"
#include "framework/system/trust_utils.h"
#include "framework/text/base64.h"
#include "framework/text/string_utils.h"

namespace {

const wchar_t kUpdateInstallerName[] = L"update.exe";

// The runnable types; uninstaller picks which program name IsRunTargetOfType expects.
struct RunType {
  const wchar_t* name;
  bool uninstaller;  // else the update installer
};
const RunType kRunTypes[] = {
    {L"run_update", false}, {L"run_install", false}, {L"run_uninstall", true}, {L"run_unzip", false}};

const RunType* FindRunType(const std::wstring& type) {
  for (const RunType& known : kRunTypes) {
    if (type == known.name) return &known;
  }
  return nullptr;
}

// verified needs both a verified signer name and a zero WinVerifyTrust status; with file set,
// VerifyFileSignature is given the held handle.
SignatureCheck CheckSignature(const std::wstring& path, HANDLE file = nullptr) {
  Utils::SignerName name;
  SignatureCheck check;
  check.status = Utils::VerifyFileSignature(path, &name, file);
  check.signer = name.name;
  check.verified = name.verified && check.status == 0;
  return check;
}

// The wait in milliseconds, as a signed 32-bit number whose bits are the time-out (-1
// waits without limit). A value that is not such a number asks for no wait.
bool ParseWaitTime(const std::wstring& text, DWORD* wait_ms) {
  // An empty text asks for no wait without a warning.
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  // For example, "abc" leaves end at the start and "4294967295" exceeds INT32_MAX; both mean no
  // wait.
  if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    LogWarn(L"wait-time-ms '%s' is not a number, no wait", text.c_str());
    return false;
  }
  // Through int32_t, "-1" becomes 0xFFFFFFFF, the Win32 INFINITE wait, while "5000" stays 5000.
  LogInfo(L"run exe wait=%d", static_cast<int>(value));
  *wait_ms = static_cast<DWORD>(static_cast<int32_t>(value));
  return true;
}

}  // namespace

bool IsRunTargetInInstallDir(const std::wstring& run_exe, const std::wstring& install_dir) {
  return IsInstallDirOrInside(run_exe, install_dir) &&
         run_exe.size() > Utils::EnsureTrailingBackslash(install_dir).size();
}

bool IsRunTargetOfType(const std::wstring& run_type, const std::wstring& run_exe,
                       const RunnerContext& context) {
  const RunType* type = FindRunType(run_type);
  if (!type || !IsRunTargetInInstallDir(run_exe, context.install_dir)) return false;
  // An empty uninstaller_name never matches and is refused below.
  const std::wstring name = type->uninstaller ? context.uninstaller_name : kUpdateInstallerName;
  const std::wstring expected = Utils::JoinPath(Utils::EnsureTrailingBackslash(context.install_dir), name);
  // Case-insensitive, as Windows file names are.
  return !name.empty() && _wcsicmp(run_exe.c_str(), expected.c_str()) == 0;
}

int CheckRunSignatures(const SignatureCheck& launcher, const SignatureCheck& program,
                       const std::vector<std::wstring>& trusted_publishers) {
  // An altered launcher signature or an unverified program ends the check before any signer is
  // compared.
  if (launcher.status == TRUST_E_BAD_DIGEST || !program.verified) {
    LogError(L"signatures error");
    return -13;
  }
  // Only verified names count: an unsigned launcher has no signer the program can share.
  if (launcher.verified && !launcher.signer.empty() && launcher.signer == program.signer) return 0;
  // Empty entries are skipped, so an empty program signer cannot match one.
  for (const std::wstring& publisher : trusted_publishers) {
    if (!publisher.empty() && program.signer == publisher) return 0;
  }
  LogError(L"signatures is not match. cur is:%s, exe is:%s", launcher.signer.c_str(),
           program.signer.c_str());
  return -14;
}

// Results: -6 not elevated, -12 unknown run type, -16 not the run type's program of the
// machine-wide installation or run-params it does not hand on, -13/-14 signature (above),
// -15 not started, 1 started (and ended with 0 when waited for), else the program's exit
// code (259 when it still ran at the time-out).
int RunUpdate(const RunRequest& request, const RunnerContext& context,
              CScopedKernelHandle* success_event) {
  if (!context.is_admin) {
    LogError(L"RunUpdate cur is not admin.");
    return -6;
  }
  if (!FindRunType(request.run_type)) {
    LogError(L"unknown run type:%s", request.run_type.c_str());
    return -12;
  }
  if (!IsRunTargetInInstallDir(request.run_exe, context.install_dir)) {
    LogError(L"RunUpdate run exe '%s' is not in the install directory '%s'",
             request.run_exe.c_str(), context.install_dir.c_str());
    return kRunRefused;
  }
  if (!IsRunTargetOfType(request.run_type, request.run_exe, context)) {
    LogError(L"RunUpdate run exe '%s' is not the program of run type %s", request.run_exe.c_str(),
             request.run_type.c_str());
    return kRunRefused;
  }
  // Empty run-params stay empty; RebuildRunParams then accepts them unless the run type requires a
  // switch, as run_unzip requires command.
  const std::wstring params =
      request.run_params.empty() ? std::wstring() : Utils::Base64DecodeString(request.run_params);
  std::wstring handed_on;
  if (RebuildRunParams(request.run_type, params, context.install_dir, &handed_on) != 0) return kRunRefused;
  // Held from before the check until the process exists, and the signature is read
  // through the hold.
  CHeldProgram program;
  // Held before the signature is read; a file that cannot be opened ends with -15 and nothing
  // starts.
  if (!program.Hold(request.run_exe)) {
    LogError(L"Open run exe failed, path=%s, error=%d", request.run_exe.c_str(), GetLastError());
    return -15;
  }
  const int check =
      CheckRunSignatures(CheckSignature(context.launcher_path),
                         CheckSignature(request.run_exe, program.file()), context.trusted_publishers);
  if (check != 0) return check;

  // The quoted program path and the rebuilt params, never the decoded text the requester wrote.
  const std::wstring command_line =
      Utils::FormatLongString(L"\"%s\" %s", request.run_exe.c_str(), handed_on.c_str());
  LogInfo(L"run exe cmdline=%s", command_line.c_str());
  if (context.before_start) context.before_start();
  CScopedKernelHandle process;
  if (!program.Start(command_line, Utils::GetCurrentDir(L""), &process)) {
    LogError(L"CreateProcess failed, error=%d", GetLastError());
    return -15;
  }

  int result = 0;
  DWORD wait_ms = 0;
  // Without a valid wait time, result stays 0 and the start alone counts as success.
  if (ParseWaitTime(request.wait_time_ms, &wait_ms)) {
    WaitForSingleObject(process.get(), wait_ms);
    DWORD exit_code = 0;
    if (GetExitCodeProcess(process.get(), &exit_code)) {
      LogInfo(L"ExitCode:%d", static_cast<int>(exit_code));
      result = static_cast<int>(exit_code);
    }
  }
  // Any nonzero exit code is returned as is, and then no success event is made.
  if (result != 0) return result;
  // An auto-reset event, created unset and then set; the handle stays open in success_event after
  // return. A creation failure is only logged, and the result is still 1.
  success_event->reset(CreateEventW(nullptr, FALSE, FALSE, context.success_event_name.c_str()));
  if (!success_event->valid()) {
    LogError(L"Create success event failed, error=%d", GetLastError());
  } else {
    SetEvent(success_event->get());
  }
  return 1;
}
