#pragma once

#include <windows.h>

#include <string>

// For whole-program tests: an installation laid out by hand the way the installer leaves
// it, so that the launcher and the uninstaller can be run on it before (or without) an
// installer run:
//   <install dir>\<exe_file_name>         the launcher under the application's name
//   <install dir>\uninstall.exe
//   <install dir>\<version dir>\Mivo.exe  the stand-in application (+ manifest.json)
//   <install dir>\Mivo.ini                the current version directory's name
// plus, when asked, the registry records of Software\<product key> and the uninstall
// entry. Everything it made is removed when the object goes.

// A program or folder that ctest names by its Linux path, from an environment variable,
// in the Z: form Wine shows; empty when the variable is unset.
std::wstring TestPathFromEnv(const wchar_t* variable);

class CInstallationLayout {
 public:
  // install_dir is created when missing; its trailing backslash is optional.
  explicit CInstallationLayout(const std::wstring& install_dir);
  ~CInstallationLayout();
  CInstallationLayout(const CInstallationLayout&) = delete;
  CInstallationLayout& operator=(const CInstallationLayout&) = delete;

  // With a trailing backslash.
  const std::wstring& install_dir() const { return install_dir_; }
  std::wstring Path(const std::wstring& relative) const;

  bool PutLauncher(const std::wstring& launcher_exe, const std::wstring& exe_file_name = L"Mivo.exe");
  bool PutUninstaller(const std::wstring& uninstaller_exe);
  // Copies app_exe into <install dir>\<name>\<exe_name>. With a launch name, a
  // manifest.json whose launchName names it is written too.
  bool AddVersionDir(const std::wstring& name, const std::wstring& app_exe,
                     const std::wstring& exe_name = L"Mivo.exe",
                     const std::wstring& manifest_launch_name = L"");
  // The ini's whole content, as the installer writes it: UTF-8, no BOM, no line end.
  bool WriteLauncherIni(const std::wstring& version_dir_name);
  std::string ReadLauncherIni() const;
  // HKCU (mode 1) or HKLM (mode 2): Software\<product_key> with InstallDir, ExeFileName,
  // Version and DataDir, and the uninstall entry naming uninstall.exe. Removed again by
  // the destructor.
  bool WriteRegistryRecords(int mode, const std::wstring& product_key = L"Mivo",
                            const std::wstring& version = L"1.33.7");

  bool Exists(const std::wstring& relative) const;

 private:
  std::wstring install_dir_;
  HKEY registry_root_ = nullptr;
  std::wstring product_key_;
};
