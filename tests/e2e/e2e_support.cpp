/*
 * Gives end-to-end tests helpers that start and watch programs, poll for conditions, read and
 * write files and registry values, find and press message box buttons, and run shell commands on
 * the Linux side of Wine. Linux commands go through StartLinuxShell, which writes a script and
 * hands it to start.exe, and FinishLinuxShell, which polls for a ".done" marker file; the link,
 * drive letter and racing helpers all build on that pair. CProgram owns one process handle and
 * terminates a child still running when it is destroyed. CRacingLinkSwap starts a background Perl
 * loop on construction and stops it through a stop file in its destructor. CVictimFolder writes
 * known files and later reports any that differ. Waits are polling loops in WaitUntil.
 */
#include "tests/e2e/e2e_support.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "framework/files/directory_utils.h"
#include "framework/files/file_utils.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/registry/scoped_reg_key.h"
#include "framework/system/process_finders.h"
#include "framework/testing/test_unix_link.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace e2e {

namespace {

// Control id that GetDlgItem uses in MessageBoxText to fetch a message box's text control.
const int kMessageBoxTextId = 0xFFFF;

// The running user's token with the administrators group for deny only, as UAC gives a
// user's programs.
CScopedKernelHandle NotElevatedToken() {
  HANDLE own = nullptr;
  // On any failure an empty handle is returned, which Start treats as a failed launch.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY, &own))
    return CScopedKernelHandle();
  CScopedKernelHandle own_token(own);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  // Builds the BUILTIN Administrators SID from its two sub-authorities.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &admins))
    return CScopedKernelHandle();
  // Attributes 0 in the deny list make the group usable only to deny access, never to grant it.
  SID_AND_ATTRIBUTES deny_only = {admins, 0};
  HANDLE restricted = nullptr;
  const BOOL made = CreateRestrictedToken(own_token.get(), DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0,
                                          nullptr, 0, nullptr, &restricted);
  // The SID is freed on both paths, once CreateRestrictedToken has returned.
  FreeSid(admins);
  return CScopedKernelHandle(made ? restricted : nullptr);
}

}  // namespace

std::string LinuxPath(const std::wstring& windows_path) {
  return Utils::WideToUtf8(test_unix_link::UnixPath(windows_path));
}

// A zero-timeout wait tells a running child (WAIT_TIMEOUT) from an ended one, so only a live
// process is terminated, with exit code 1.
CProgram::~CProgram() {
  if (process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
    TerminateProcess(process_.get(), 1);
}

bool CProgram::Kill() {
  if (!process_.valid() || !TerminateProcess(process_.get(), 9)) return false;
  // Waits up to 10 s. Returns false if there is no process, termination fails, or the process has
  // not ended in time.
  return WaitForSingleObject(process_.get(), 10000) == WAIT_OBJECT_0;
}

bool CProgram::Start(const std::wstring& exe, const std::wstring& arguments,
                     const std::wstring& directory, Rights rights) {
  // The exe is quoted so a path with spaces stays one argument. CreateProcess may write to the
  // command line, hence the mutable &command_line[0].
  std::wstring command_line = L"\"" + exe + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // An empty directory passes null, so the child starts in this process's current directory.
  const wchar_t* folder = directory.empty() ? nullptr : directory.c_str();
  if (rights == Rights::kNotElevated) {
    // The token is closed when this block ends, after CreateProcessAsUserW has returned.
    const CScopedKernelHandle token = NotElevatedToken();
    if (!token.valid() || !CreateProcessAsUserW(token.get(), exe.c_str(), &command_line[0], nullptr,
                                                nullptr, FALSE, 0, nullptr, folder, &startup, &info))
      return false;
  } else if (!CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                             folder, &startup, &info)) {
    return false;
  }
  // Only the process handle is kept. reset replaces any handle from an earlier Start.
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  pid_ = info.dwProcessId;
  return true;
}

bool CProgram::Running() const {
  return process_.valid() && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool CProgram::Wait(DWORD timeout_ms, int* exit_code) {
  // Returns false when there is no process or it has not ended within timeout_ms. exit_code may be
  // null.
  if (!process_.valid() || WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  if (exit_code) *exit_code = static_cast<int>(code);
  return true;
}

int RunProgram(const std::wstring& exe, const std::wstring& arguments, DWORD timeout_ms) {
  CProgram program;
  // -1000 marks a failed start or a timeout. A program that itself exits with -1000 looks the
  // same.
  int code = -1000;
  if (!program.Start(exe, arguments) || !program.Wait(timeout_ms, &code)) return -1000;
  return code;
}

bool ProgramLoads(const std::wstring& exe) {
  std::wstring command_line = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The process is created suspended, so none of its code runs. Success only shows that Windows
  // could load the image and create the process, which is then terminated.
  if (!CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  CScopedKernelHandle process(info.hProcess);
  CScopedKernelHandle thread(info.hThread);
  TerminateProcess(process.get(), 0);
  return WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!condition()) {
    // The condition is checked once more at the deadline, so a change during the last sleep still
    // counts. With 120 ms it checks at about 0, 50, 100 and 150 ms, and the last result decides.
    if (GetTickCount64() >= deadline) return condition();
    Sleep(50);
  }
  return true;
}

std::vector<std::wstring> RunningImagesEndingWith(const std::wstring& suffix) {
  std::vector<std::wstring> images;
  Utils::EnumProcesses(
      [&](const CFoundProcess& process, bool*, bool*) {
        const std::wstring& path = process.image_path;
        // Case-insensitive suffix match on full image paths. Paths shorter than the suffix are
        // skipped.
        if (path.size() >= suffix.size() &&
            _wcsicmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) == 0)
          images.push_back(path);
      },
      nullptr);
  return images;
}

std::wstring UninstallerLogPath() {
  return Utils::GetTempDirPath(L"Mivo\\User Data\\sdk_storage\\log\\Mivo-uninstaller.log");
}

bool WaitForUninstallerCopy(DWORD first_pid, int64_t log_offset, DWORD timeout_ms) {
  // Succeeds once the log shows a run result from a process other than first_pid after log_offset,
  // and then every "-copied.exe" process has exited. Both waits share one overall timeout.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // A line reads "<time> [INFO][ <pid>][ <thread>] [uninstall] CUninstallApp::Run result=<r>".
  const auto copy_ended = [&] {
    const std::string log = ReadTextFile(UninstallerLogPath());
    // A negative offset clamps to 0. An offset past the end clamps to the size, so find returns
    // npos.
    const size_t start = std::min(log.size(), static_cast<size_t>(std::max<int64_t>(log_offset, 0)));
    for (size_t at = log.find("CUninstallApp::Run result=", start); at != std::string::npos;
         at = log.find("CUninstallApp::Run result=", at + 1)) {
      // Example: in "... [INFO][ 1234][ 56] ... result=0" the first "][" sits before " 1234", and
      // strtoul skips the space and reads 1234. Matches whose first "][" is missing or after the
      // match are skipped.
      const size_t line = log.rfind('\n', at);
      const size_t pid_at = log.find("][", line == std::string::npos ? 0 : line);
      if (pid_at < at && strtoul(log.c_str() + pid_at + 2, nullptr, 10) != first_pid) return true;
    }
    return false;
  };
  if (!WaitUntil(copy_ended, timeout_ms)) return false;
  // This is the remaining share of the timeout. Once past the deadline it is 0, and the second
  // wait checks only once.
  const ULONGLONG now = GetTickCount64();
  return WaitUntil([] { return RunningImagesEndingWith(L"-copied.exe").empty(); },
                   deadline > now ? static_cast<DWORD>(deadline - now) : 0);
}

bool PathExists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool WriteTextFile(const std::wstring& path, const std::string& bytes) {
  // Creates the parent folder first. Success requires the written byte count to equal the size.
  Utils::EnsureDirectory(Utils::GetDirectoryPart(path), false);
  return Utils::WriteStringToFile(path, bytes, false) == static_cast<int>(bytes.size());
}

std::string ReadTextFile(const std::wstring& path) {
  std::string bytes;
  Utils::ReadFileToString(path, &bytes);
  return bytes;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  // A missing file gives an empty string, the same as an empty file. Reads in 64 KiB binary
  // chunks.
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // Joins the high and low 32-bit halves. -1 means the attributes could not be read.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring RegistryString(HKEY root, const std::wstring& key, const std::wstring& name) {
  wchar_t buffer[2048] = {};
  // The size leaves room for a terminator. A missing value, another type, or text over about 2047
  // characters all yield an empty string.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return std::wstring();
  return buffer;
}

bool RegistryKeyExists(HKEY root, const std::wstring& key) {
  CScopedRegKey opened;
  // Only tests whether the key opens for reading. CScopedRegKey closes it.
  return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, opened.receive()) == ERROR_SUCCESS;
}

// A pid of 0 matches windows of any process. Only visible windows whose class matches exactly are
// kept.
std::vector<HWND> VisibleWindowsOf(DWORD pid, const wchar_t* window_class) {
  struct Search {
    DWORD pid;
    const wchar_t* window_class;
    std::vector<HWND> found;
  } search{pid, window_class, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[64] = {};
        // Class names longer than 63 characters are cut off and so never match.
        GetClassNameW(window, class_name, 64);
        if ((s->pid == 0 || owner == s->pid) && IsWindowVisible(window) &&
            std::wcscmp(class_name, s->window_class) == 0)
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// "#32770" is the dialog window class that message boxes use.
std::vector<HWND> MessageBoxesOf(DWORD pid) { return VisibleWindowsOf(pid, L"#32770"); }

HWND WaitForMessageBox(DWORD pid, DWORD timeout_ms) {
  HWND box = nullptr;
  WaitUntil(
      [&] {
        const std::vector<HWND> boxes = MessageBoxesOf(pid);
        // Only the first box found is returned; null on timeout.
        box = boxes.empty() ? nullptr : boxes[0];
        return box != nullptr;
      },
      timeout_ms);
  return box;
}

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring MessageBoxText(HWND box) { return WindowText(GetDlgItem(box, kMessageBoxTextId)); }

bool PressButton(HWND box, int command_id) {
  HWND button = GetDlgItem(box, command_id);
  if (!button) return false;
  // Posted, not sent, so this returns without waiting. True only means the click was queued.
  return PostMessageW(box, WM_COMMAND, MAKEWPARAM(command_id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool MakeLink(const std::wstring& link, const std::wstring& target) {
  // The link is made on the Linux side. Success is judged from Windows by the reparse point
  // attribute.
  const std::string command = "ln -s '" + LinuxPath(target) + "' '" + LinuxPath(link) + "'";
  // The output file name includes this process's id, so test processes running side by side do not
  // share it.
  RunLinuxShell(command, Utils::GetTempDirPath(L"orvel-e2e-link-" + Utils::GetCurrentProcessIdString() + L".txt"),
                30000);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveLink(const std::wstring& link) {
  // Also a link whose target is gone, which Windows programs do not see.
  RunLinuxShell("rm -f '" + LinuxPath(link) + "'",
                Utils::GetTempDirPath(L"orvel-e2e-link-" + Utils::GetCurrentProcessIdString() + L".txt"), 30000);
  // Success means the link is no longer visible from Windows.
  return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES;
}

namespace {

// Wine names C:\ by its drive link (dosdevices/c:) or by what it leads to (drive_c,
// beside dosdevices).
std::string DosDeviceLink(wchar_t letter) {
  // Example: "/p/dosdevices/c:/" trims to "/p/dosdevices/c:", the parent is "/p/dosdevices", and
  // 'D' gives "/p/dosdevices/d:". "/p/drive_c" instead yields "/p" plus "/dosdevices".
  std::string drive_c = LinuxPath(L"C:\\");
  while (!drive_c.empty() && drive_c.back() == '/') drive_c.pop_back();
  const size_t separator = drive_c.find_last_of('/');
  std::string dosdevices = drive_c.substr(0, separator);
  if (drive_c.substr(separator + 1) != "c:") dosdevices += "/dosdevices";
  return dosdevices + "/" + static_cast<char>(towlower(letter)) + ":";
}

std::wstring DriveRoot(wchar_t letter) { return std::wstring(1, letter) + L":\\"; }

}  // namespace

bool MapDriveLetter(wchar_t letter, const std::wstring& folder) {
  const std::string link = DosDeviceLink(letter);
  // test ! -e keeps an existing drive mapping in place. Success comes from polling up to 10 s for
  // the drive root to appear.
  RunLinuxShell("test ! -e '" + link + "' && ln -s '" + LinuxPath(folder) + "' '" + link + "'",
                Utils::GetTempDirPath(L"orvel-e2e-drive-" + Utils::GetCurrentProcessIdString() + L".txt"),
                30000);
  return WaitUntil([&] { return GetFileAttributesW(DriveRoot(letter).c_str()) != INVALID_FILE_ATTRIBUTES; },
                   10000);
}

bool UnmapDriveLetter(wchar_t letter) {
  RunLinuxShell("rm -f '" + DosDeviceLink(letter) + "'",
                Utils::GetTempDirPath(L"orvel-e2e-drive-" + Utils::GetCurrentProcessIdString() + L".txt"),
                30000);
  // Succeeds once the drive root stops resolving within 10 s.
  return WaitUntil([&] { return GetFileAttributesW(DriveRoot(letter).c_str()) == INVALID_FILE_ATTRIBUTES; },
                   10000);
}

namespace {

// The link, stop marker and loop output are sibling paths next to the folder.
std::wstring SwapLink(const std::wstring& folder) { return folder + L".swap"; }
std::wstring SwapStop(const std::wstring& folder) { return folder + L".stop"; }
std::wstring SwapOut(const std::wstring& folder) { return folder + L".out"; }

}  // namespace

CRacingLinkSwap::CRacingLinkSwap(const std::wstring& folder, const std::wstring& target)
    : folder_(folder) {
  while (!folder_.empty() && folder_.back() == L'\\') folder_.pop_back();
  // An old stop file would end the new loop at once.
  DeleteFileW(SwapStop(folder_).c_str());
  // Without the link no script is started.
  if (!MakeLink(SwapLink(folder_), target)) return;
  const std::wstring script = folder_ + L".pl";
  // The loop leaves the folder in its place, removes the link and says so in its output.
  WriteTextFile(script,
                "my ($a, $b, $stop) = @ARGV;\n"
                "print \"started\\n\"; $| = 1;\n"
                "until (-e $stop) { syscall(316, -100, $a, -100, $b, 2); }\n"
                "syscall(316, -100, $a, -100, $b, 2) if -l $a;\n"
                "unlink $b if -l $b;\n"
                "print \"stopped\\n\";\n");
  // The trailing & backgrounds perl, so the shell finishes and RunLinuxShell returns while the
  // loop keeps running. The loop's output goes to the .out file.
  RunLinuxShell("perl '" + LinuxPath(script) + "' '" + LinuxPath(folder_) + "' '" + LinuxPath(SwapLink(folder_)) +
                    "' '" + LinuxPath(SwapStop(folder_)) + "' >'" + LinuxPath(SwapOut(folder_)) + "' 2>&1 &",
                folder_ + L".shell.txt", 30000);
  // running_ becomes true only once the loop has printed "started".
  running_ = WaitUntil([&] { return ReadTextFile(SwapOut(folder_)).find("started") != std::string::npos; },
                       30000);
}

CRacingLinkSwap::~CRacingLinkSwap() {
  // The stop file is written even if the loop never started. The destructor waits for "stopped"
  // only when it did.
  WriteTextFile(SwapStop(folder_), "");
  if (running_) {
    WaitUntil([&] { return ReadTextFile(SwapOut(folder_)).find("stopped") != std::string::npos; }, 30000);
  }
  RemoveLink(SwapLink(folder_));
  // Also removes the files RunLinuxShell left for the ".shell.txt" output.
  for (const wchar_t* suffix : {L".stop", L".out", L".pl", L".shell.txt", L".shell.txt.sh", L".shell.txt.done"}) {
    DeleteFileW((folder_ + suffix).c_str());
  }
}

CVictimFolder::CVictimFolder(const std::wstring& path, const std::wstring& exe)
    : path_(Utils::EnsureTrailingBackslash(path)) {
  // Pairs each relative path with its expected bytes. Mivo.exe gets the bytes of the given exe.
  files_ = {{L"keep.txt", "keep"},
            {L"sub\\deeper\\deep.txt", "deep"},
            {L"sdk_storage\\settings", "{}"},
            {L"Mivo.exe", ReadWholeFile(exe)}};
  for (const auto& file : files_) WriteTextFile(path_ + file.first, file.second);
}

// Removes the whole folder, whatever a test left in it.
CVictimFolder::~CVictimFolder() { Utils::DeleteDirectory(path_, false); }

// Empty when every file still holds its bytes. Otherwise there is one line per missing or changed
// file.
std::string CVictimFolder::Missing() const {
  std::string missing;
  for (const auto& file : files_) {
    if (ReadWholeFile(path_ + file.first) != file.second)
      missing += Utils::WideToUtf8(path_ + file.first) + " is missing or changed\n";
  }
  return missing;
}

bool StartLinuxShell(const std::string& command, const std::wstring& output_file) {
  // Wine names only paths whose folder exists.
  Utils::EnsureDirectory(Utils::GetDirectoryPart(output_file), false);
  // Old output and the old .done marker are deleted so FinishLinuxShell cannot see a previous
  // run's result.
  DeleteFileW(output_file.c_str());
  const std::wstring script = output_file + L".sh";
  const std::string done = LinuxPath(output_file) + ".done";
  DeleteFileW((output_file + L".done").c_str());
  // The subshell redirects all output, then touches the .done marker whether or not the command
  // failed.
  WriteTextFile(script, "(" + command + ") >'" + LinuxPath(output_file) + "' 2>&1; touch '" +
                            done + "'\n");
  // start.exe hands a Linux path to the Linux side and ends once it has started it.
  const std::wstring arguments = L"/unix /bin/sh \"" + Utils::Utf8ToWide(LinuxPath(script)) + L"\"";
  // True only means start.exe ran and exited within 30 s, not that the command succeeded.
  return RunProgram(Utils::GetSystem32Path(L"start.exe"), arguments, 30000) != -1000;
}

std::string FinishLinuxShell(const std::wstring& output_file, DWORD timeout_ms) {
  WaitUntil([&] { return PathExists(output_file + L".done"); }, timeout_ms);
  // The output is read even after a timeout, so it may be partial or empty.
  return ReadTextFile(output_file);
}

std::string RunLinuxShell(const std::string& command, const std::wstring& output_file,
                          DWORD timeout_ms) {
  // A failed start returns an empty string, which looks the same as a command that printed
  // nothing.
  if (!StartLinuxShell(command, output_file)) return "";
  return FinishLinuxShell(output_file, timeout_ms);
}

}  // namespace e2e
