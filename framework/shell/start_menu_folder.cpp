/*
 * Removes the product's own shortcuts from a start-menu folder, then removes the folder itself if
 * nothing is left in it. The path is refused if it is not a directory or if it equals one of the
 * shell's folders. Otherwise it is opened through its parent with the given writer, and every
 * deletion goes through that opened folder. The shortcut names come from the running app's product
 * names and its localised uninstall title.
 */
#include "framework/shell/start_menu_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "framework/app/orvel_app.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"

namespace ProjUtils {

namespace {

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (!path.empty() && Utils::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// The folders that the shell itself keeps in and around the start menu. The recorded
// product name is only a folder name, so "StartUp" or "Administrative Tools" would name
// one of these.
bool IsShellFolder(const std::wstring& dir) {
  // Per-user and all-user start menu, Programs, StartUp, alternate StartUp and administrative
  // tools, plus the desktop and app data folders.
  static const int kFolders[] = {
      CSIDL_STARTMENU,      CSIDL_COMMON_STARTMENU,     CSIDL_PROGRAMS,    CSIDL_COMMON_PROGRAMS,
      CSIDL_STARTUP,        CSIDL_COMMON_STARTUP,       CSIDL_ALTSTARTUP,  CSIDL_COMMON_ALTSTARTUP,
      CSIDL_ADMINTOOLS,     CSIDL_COMMON_ADMINTOOLS,    CSIDL_DESKTOPDIRECTORY,
      CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_APPDATA,     CSIDL_COMMON_APPDATA,
  };
  const std::wstring wanted = WithoutTrailingSeparators(dir);
  for (int csidl : kFolders) {
    const std::wstring folder = WithoutTrailingSeparators(Utils::GetShellFolderPath(csidl));
    // A folder the shell cannot resolve comes back empty and is skipped; the comparison ignores
    // case.
    if (!folder.empty() && _wcsicmp(folder.c_str(), wanted.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::wstring> GetOwnStartMenuShortcutNames() {
  const COrvelApp* app = COrvelApp::Instance();
  const ProductInfo& info = app->GetProductInfo();
  const struct {
    const char* language;
    const std::wstring& product;
  } languages[] = {{"en", info.name_en}, {"cn", info.name_cn}, {"jp", info.name_jp}};
  std::vector<std::wstring> names;
  for (const auto& l : languages) {
    if (l.product.empty()) continue;
    names.push_back(l.product + L".lnk");
    const std::wstring title = app->GetTextIn("Orvel_Installer_UninstallTitle", l.language);
    // Two names for each language that has a product name, so with all three set there are six.
    names.push_back(Utils::FormatString(title.c_str(), l.product.c_str()) + L".lnk");
  }
  return names;
}

bool RemoveStartMenuFolder(const std::wstring& dir, Utils::FolderWriter writer) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (IsShellFolder(dir)) {
    LogWarn(L"start menu dir '%s' is one of the shell's own, left alone", dir.c_str());
    return false;
  }
  const std::wstring trimmed = WithoutTrailingSeparators(dir);
  Utils::CWalkedFolder parent;
  Utils::CWalkedFolder folder;
  Utils::WalkResult opened = Utils::OpenFolderAt(Utils::GetDirectoryPart(trimmed), writer, &parent);
  if (opened == Utils::WalkResult::kOpened) {
    // The folder is opened as a child of its already-open parent rather than by its full path.
    opened = parent.OpenChild(Utils::GetFileNamePart(trimmed, true), false, &folder);
  }
  if (opened != Utils::WalkResult::kOpened) {
    LogError(L"start menu dir '%s' left alone, %s", dir.c_str(), Utils::DescribeWalkResult(opened));
    return false;
  }
  bool found = false;
  for (const std::wstring& name : GetOwnStartMenuShortcutNames()) {
    const bool there = GetFileAttributesW(folder.Join(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    // found turns true only when a delete succeeds, not merely when the file exists.
    if (there && folder.DeleteChildFile(name)) found = true;
  }
  // Fails while anything of the user's is left, which then keeps the folder.
  if (!folder.DeleteSelfIfEmpty()) {
    LogInfo(L"start menu dir '%s' kept, error=%d", dir.c_str(), static_cast<int>(GetLastError()));
  }
  // The result covers the shortcuts only; whether the folder went away is logged, not returned.
  return found;
}

}  // namespace ProjUtils
