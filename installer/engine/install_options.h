#pragma once

#include <string>

#include "framework/files/made_folders.h"

// The paths of one installation, derived once from the options and the product
// configuration and read by every step of the install road.
struct InstallPaths {
  std::wstring installDir;
  std::wstring versionDirName;
  std::wstring appDir;           // installDir\versionDirName
  std::wstring launcherIniPath;  // installDir\Mivo.ini
  std::wstring dataDir;          // <local app data>\<data_dir_name>\User Data
  std::wstring exeFileName;
  std::wstring launcherPath;     // installDir\exeFileName
  std::wstring iconPath;         // installDir\icon.ico
  std::wstring uninstallerPath;  // installDir\uninstall.exe
  std::wstring appExePath;       // appDir\exeFileName
};

// The choices an installation starts with. The defaults are what the install window
// and the quiet mode start from before they apply their switches and the user's choices.
struct InstallOptions {
  bool createStartMenuLink = true;
  // A start-menu folder with an application and an uninstall shortcut instead of the
  // single start-menu shortcut.
  bool createStartMenuFolder = false;
  bool createDesktopLink = true;
  bool createUninstallEntry = true;
  // Create (rather than delete) the elevated update task of a machine-wide installation.
  bool createMachineTask = true;
  // Empty: the default install directory of the current install mode.
  std::wstring targetDir;
  // Set by the window's auto-install mode; the install road downloads all the same.
  bool alreadyUnpacked = false;
  bool launchAfterInstall = false;

  // Fills every field of paths and creates the install directory when it is missing, the
  // mode's default one as any other; a directory that cannot be made shows later as a
  // failed package installation. False when a machine-wide installation may not use the
  // directory (see install_dir_access.h); the levels made for it are gone again then.
  // Machine-wide, installDir is the folder's text as it names it (InstallDirAsNamed). The
  // levels made stay held in made, when given, for a later failure to take back.
  bool ResolvePaths(InstallPaths* paths, Utils::CMadeFolders* made = nullptr) const;
};
