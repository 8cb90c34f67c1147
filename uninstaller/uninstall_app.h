#pragma once

#include <memory>
#include <string>

#include "framework/app/orvel_app.h"
#include "framework/files/elevated_work_folder.h"
#include "framework/files/walked_folder.h"
#include "uninstaller/elevation.h"

// The uninstaller: confirms, hands the work to a copy of itself in the temporary folder
// (elevated, in a work folder only administrators can change), elevates for a
// machine-wide installation, then removes the installation. It talks to
// the user through message boxes only.
class CUninstallApp : public COrvelApp {
 public:
  // Tests pass a fake elevation; the program uses the system's.
  explicit CUninstallApp(std::unique_ptr<CElevation> elevation = nullptr);
  ~CUninstallApp();

  static CUninstallApp* Instance();

  int Run(const std::wstring& command_line) override;

 protected:
  int _RunUninstall(const std::wstring& command_line);
  // The installation to remove, with a trailing backslash: the directory of source_path
  // or of the running program. The command line and the per-user record are the user's
  // to write, so an elevated run takes that directory only when it is the per-user
  // installation (users_folder then holds it), and else what the machine-wide record
  // names. Empty when there is none, or when it is a drive root or a system folder.
  std::wstring _GetInstallDir(const std::wstring& own, Utils::CWalkedFolder* users_folder = nullptr);
  // The per-user record names source_dir, wherever it lies, and it is the user's own
  // folder: walked to from its drive's root through no link, owned by the token's user.
  // held keeps it from the check on.
  bool _IsPerUserInstallDir(const std::wstring& source_dir, Utils::CWalkedFolder* held) const;
  // 2 when HKLM registers install_dir, 1 when HKCU does, else 0.
  int _GetInstallModeOf(const std::wstring& install_dir) const;
  // Whether this process must leave the removal to an elevated one.
  bool _NeedsElevation(const std::wstring& install_dir, int install_mode);
  // 0 when an elevated run was started, -15 when not. The update task first; then, unless
  // quiet, the runas prompt: for a machine-wide installation (install_mode 2) on the
  // uninstaller installed there, never on this process's file.
  int _CheckRunAsAdmin(const std::wstring& command_line, bool quiet, int install_mode);
  // What the update task is asked to run: the uninstaller installed in the machine-wide
  // install directory, since its runner starts nothing else (this process is often a
  // copy in the temporary folder). Empty, with the reason logged, when there is none.
  std::wstring _GetTaskUninstaller() const;

 private:
  void _ShowInformation(const std::wstring& text) const;
  void _DeletePublicDesktopShortcut() const;
  // The log in the temporary folder; an elevated run whose temporary folder is refused
  // writes it in an administrators-only folder of the common application data instead,
  // which outlives the restart that removes the copy, and says so. When a user made a
  // level of that folder first, in the run's work folder, as the line says.
  void _InitUninstallLog();
  // The folder an elevated run writes in: the one made for the copy (made here when not
  // yet), or, in the copy, its own folder when that is an administrators-only one in the
  // system's temporary folder. Empty when there is none.
  std::wstring _WorkFolderPath();
  // The log in folder (when asked and there is one) and then folder, at the next restart.
  void _DeleteWorkFolderAtRestart(const std::wstring& folder, bool with_log) const;
  // The running program and, for a copy, the folder made for it (with a log that went
  // there), at the next restart.
  void _DeleteSelfAtRestart(const std::wstring& own) const;

  std::unique_ptr<CElevation> elevation_;
  // "unst<ms>": the copy's name, its folder's prefix.
  std::wstring copy_name_;
  Utils::CElevatedWorkFolder work_folder_;
  bool log_in_work_folder_ = false;
};
