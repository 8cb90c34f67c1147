#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/system/scoped_handle.h"

// Whole-program tests: start a shipped program as a user would, wait for it with a
// bound, and read the state it left (files, registry, shortcuts, processes, logs,
// message boxes).
namespace e2e {

// The Linux path behind a Windows path, for the display tools run beside Wine.
std::string LinuxPath(const std::wstring& windows_path);

// How a started program runs. Every Wine process is an elevated administrator; a user's
// programs run under UAC with the administrators group for deny only, which a restricted
// token gives under Wine too (the programs then see no administrator).
enum class Rights { kElevated, kNotElevated };

// A started program; ended, if still running, when the object goes.
class CProgram {
 public:
  CProgram() = default;
  ~CProgram();
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  // arguments is the command line after the program's quoted path; an empty directory
  // keeps the test's own. What the program starts runs with its rights.
  bool Start(const std::wstring& exe, const std::wstring& arguments,
             const std::wstring& directory = std::wstring(), Rights rights = Rights::kElevated);
  bool Running() const;
  // True when the program ended within timeout_ms; its exit code goes to exit_code.
  bool Wait(DWORD timeout_ms, int* exit_code = nullptr);
  // Ends the program as a crash would and waits (bounded) until it is gone.
  bool Kill();
  DWORD pid() const { return pid_; }

 private:
  CScopedKernelHandle process_;
  DWORD pid_ = 0;
};

// Starts the program and waits for it; -1000 when it did not start or end in time.
int RunProgram(const std::wstring& exe, const std::wstring& arguments, DWORD timeout_ms);

// The program's image loads: started suspended and ended before it runs a line of its
// own (a 0-byte or cut program does not start, error 193).
bool ProgramLoads(const std::wstring& exe);

// Polls every 50 ms until condition holds or timeout_ms have passed; the last answer.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms);

// Image paths of the running processes whose path ends with suffix (case-insensitive).
std::vector<std::wstring> RunningImagesEndingWith(const std::wstring& suffix);

// The uninstaller's log, which the installed uninstaller and its copies share.
std::wstring UninstallerLogPath();
// The installed uninstaller starts its copy in the temporary folder and ends at once, so its
// exit says nothing of the removal; and on a loaded machine one look at the process list can
// miss the running copy, so an empty list does not mean the copy is done. Waits until a
// process other than first_pid has written the closing line of a run to the log after
// log_offset, and then until no copy is running; false after timeout_ms.
bool WaitForUninstallerCopy(DWORD first_pid, int64_t log_offset, DWORD timeout_ms);

bool PathExists(const std::wstring& path);
// Writes bytes, creating the folders on the way.
bool WriteTextFile(const std::wstring& path, const std::string& bytes);
std::string ReadTextFile(const std::wstring& path);
// Every byte, zeros included (ReadTextFile stops at the first zero byte).
std::string ReadWholeFile(const std::wstring& path);
int64_t FileSize(const std::wstring& path);
// A string value, or empty when the key or value is missing.
std::wstring RegistryString(HKEY root, const std::wstring& key, const std::wstring& name);
bool RegistryKeyExists(HKEY root, const std::wstring& key);

// The visible top-level windows of a class, of one process (or of any when pid is 0).
std::vector<HWND> VisibleWindowsOf(DWORD pid, const wchar_t* window_class);
// Top-level message boxes (dialog class) shown by the process, or by any process when
// pid is 0.
std::vector<HWND> MessageBoxesOf(DWORD pid);
// Waits for the first message box of the process; null when none showed in time.
HWND WaitForMessageBox(DWORD pid, DWORD timeout_ms);
std::wstring WindowText(HWND window);
// The message text of a message box (its static text control).
std::wstring MessageBoxText(HWND box);
// Presses the button with the command id (IDYES, IDNO, IDOK) as a click would.
bool PressButton(HWND box, int command_id);

// A Linux symbolic link at link (a Windows path whose folder exists) to target, which
// Windows programs under Wine see as a directory link; and its removal by Linux, since
// Wine's own removal acts on what a link leads to.
bool MakeLink(const std::wstring& link, const std::wstring& target);
bool RemoveLink(const std::wstring& link);

// A drive letter ("D") of the Wine prefix that leads to folder, as a second disk would
// (a link in the prefix's dosdevices); and its removal. The letter must be free.
bool MapDriveLetter(wchar_t letter, const std::wstring& folder);
bool UnmapDriveLetter(wchar_t letter);

// A race from outside, for what no seam reaches (Wine's own resolution of a path): a
// Linux process exchanges the folder with a link to target (renameat2 with
// RENAME_EXCHANGE, x86-64 Linux) as fast as it can, until the object goes; then the
// folder is back in its place and the link gone.
class CRacingLinkSwap {
 public:
  CRacingLinkSwap(const std::wstring& folder, const std::wstring& target);
  ~CRacingLinkSwap();
  CRacingLinkSwap(const CRacingLinkSwap&) = delete;
  CRacingLinkSwap& operator=(const CRacingLinkSwap&) = delete;

  // The loop runs (the link was made and the first exchange has happened).
  bool running() const { return running_; }

 private:
  std::wstring folder_;
  bool running_ = false;
};

// A folder outside the product whose files must outlive whatever a program is steered
// into: a few files at several depths, sdk_storage (the mark of a data folder) and a
// main executable named Mivo.exe (the mark of a version folder), a copy of exe. Removed
// when the object goes.
class CVictimFolder {
 public:
  CVictimFolder(const std::wstring& path, const std::wstring& exe);
  ~CVictimFolder();
  CVictimFolder(const CVictimFolder&) = delete;
  CVictimFolder& operator=(const CVictimFolder&) = delete;

  // With a trailing backslash.
  const std::wstring& path() const { return path_; }
  // The files missing or changed, one per line; empty while the folder is whole.
  std::string Missing() const;

 private:
  std::wstring path_;
  std::vector<std::pair<std::wstring, std::string>> files_;
};

// Runs a Linux command line with /bin/sh beside Wine and waits for it within
// timeout_ms; its output goes to output_file (a Windows path) and is returned.
std::string RunLinuxShell(const std::string& command, const std::wstring& output_file,
                          DWORD timeout_ms);
// The same in two halves, for a Linux process that races a Windows one: Start returns
// once the command runs, Finish waits for its end and returns its output.
bool StartLinuxShell(const std::string& command, const std::wstring& output_file);
std::string FinishLinuxShell(const std::wstring& output_file, DWORD timeout_ms);

}  // namespace e2e
