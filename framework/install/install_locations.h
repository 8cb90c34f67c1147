#pragma once

#include <string>
#include <vector>

#include "framework/app/product_info.h"
#include "framework/files/user_folders.h"

// Where an installation lives. Install mode 2 (all users) uses HKEY_LOCAL_MACHINE,
// Program Files and the common shell folders; 0 and 1 the current user's.
namespace ProjUtils {

std::wstring GetProductRegKeyPath(const std::wstring& key);
std::wstring GetUninstallRegKeyPath(const std::wstring& key);
// 2 when HKLM records an install directory, else 1 when HKCU does, else 0.
int GetInstalledMode(const std::wstring& product_key);
// The registered install directory with a trailing backslash; with validate, empty
// unless it still holds an installation.
std::wstring ReadInstallDirFromRegistry(const ProductInfo& info, int mode, bool validate);
// The registered directory (trailing backslash), else the mode's default. Nothing is made
// here: an install run makes the default as it makes any target, judged first and taken
// back when the run is refused or fails.
std::wstring GetDefaultInstallDir(const ProductInfo& info, int mode);
// A drive path (C:\...) or a UNC path (\\server\share\...): anything else would be
// resolved against the current directory or drive.
bool IsAbsoluteFolder(const std::wstring& folder);
// The install directory for a folder the user chose: install_dir_name is appended
// unless the folder already is one, and "Application" when the result would contain
// the product's data directory.
std::wstring MakeInstallDir(const std::wstring& chosen_folder);
// MakeInstallDir of an absolute folder, created; empty for a relative folder or one
// that cannot be made.
std::wstring GetProductPath(const std::wstring& chosen_folder);
// The product is registered for the current user but its Run value is gone.
bool IsRunValueMissing(const ProductInfo& info);
std::wstring GetDesktopShortcutPath(const std::wstring& name, int mode);
std::wstring GetStartMenuDirPath(const std::wstring& name, int mode);
std::wstring GetStartMenuShortcutPath(const std::wstring& name, int mode);
// Who writes the mode's shortcut folders: the common ones only administrators, the
// user's own the user (their paths come from the user's settings).
Utils::FolderWriter GetShortcutFolderWriter(int mode);
// Deletes the user's product shortcuts (desktop and start menu, top level) whose
// target is gone; returns the number deleted and lists their paths.
int DeleteInvalidShortcuts(const ProductInfo& info, std::vector<std::wstring>* deleted);

}  // namespace ProjUtils
