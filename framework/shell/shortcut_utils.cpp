/*
 * Creates and edits shell link files through the shell link object and its file persistence,
 * routing the app id through the replaceable store, and clears Explorer's icon caches. Both link
 * functions set up COM only for the duration of the call. Setter results are not checked; only
 * object creation, loading and saving decide the result.
 */
#include "framework/shell/shortcut_utils.h"

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <vector>

#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/log/log.h"
#include "framework/shell/shortcut_app_id_store.h"
#include "framework/system/com_initializer.h"
#include "framework/text/string_utils.h"

namespace Utils {

namespace {

using Microsoft::WRL::ComPtr;

// Cuts at the last backslash or slash: "C:/App/sub/x.exe" gives "C:/App/sub", and a name with no
// separator such as "x.exe" is returned whole.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(0, slash);
}

}  // namespace

bool CreateShortcut(const std::wstring& target_path, const std::wstring& arguments,
                    const std::wstring& shortcut_path, const wchar_t* icon_path,
                    const wchar_t* app_id) {
  CComInitializer com;
  if (!com.succeeded()) return false;
  if (GetFileAttributesW(shortcut_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileW(shortcut_path.c_str());
    LogInfo(L"Utils Remove existing shortcut %s", shortcut_path.c_str());
  }
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&link))))
    return false;
  link->SetPath(target_path.c_str());
  link->SetWorkingDirectory(FolderOf(target_path).c_str());
  link->SetArguments(arguments.c_str());
  if (icon_path) link->SetIconLocation(icon_path, 0);
  if (app_id && *app_id) CShortcutAppIdStore::Get()->Write(link.Get(), app_id);
  ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file))) return false;
  return SUCCEEDED(file->Save(shortcut_path.c_str(), TRUE));
}

bool UpdateShortcut(const std::wstring& shortcut_path, const std::wstring& target_path,
                    const std::wstring& arguments, const std::wstring& working_directory,
                    const std::wstring& icon_path, int icon_index, const std::wstring& app_id) {
  CComInitializer com;
  if (!com.succeeded()) return false;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&link))) ||
      FAILED(link.As(&file)) || FAILED(file->Load(shortcut_path.c_str(), STGM_READWRITE)))
    return false;
  // icon_index is used only together with an icon path; with an empty path the old index stays.
  if (!icon_path.empty()) link->SetIconLocation(icon_path.c_str(), icon_index);
  if (!target_path.empty()) link->SetPath(target_path.c_str());
  if (!arguments.empty()) link->SetArguments(arguments.c_str());
  if (!working_directory.empty()) link->SetWorkingDirectory(working_directory.c_str());
  if (!app_id.empty()) CShortcutAppIdStore::Get()->Write(link.Get(), app_id);
  return SUCCEEDED(file->Save(shortcut_path.c_str(), TRUE));
}

bool RefreshIconCache() {
  std::vector<std::wstring> caches;
  // Without the folder the names would be relative to the current directory.
  const std::wstring local = GetLocalAppDataPath(L"");
  if (!local.empty()) {
    caches.push_back(JoinPath(local, L"IconCache.db"));
    const std::wstring explorer = JoinPath(local, L"Microsoft\\Windows\\Explorer");
    ForEachFile(JoinPath(explorer, L"*"), [&](const WIN32_FIND_DATAW& entry) {
      // Case-insensitive prefix match: iconcache_32.db and IconCache_IDX.db are taken, while
      // iconcache.db, which has no underscore, is not.
      if (StartsWithNoCase(entry.cFileName, L"iconcache_"))
        caches.push_back(JoinPath(explorer, entry.cFileName));
      return true;
    });
  }
  for (const auto& path : caches) {
    // A failed delete is only logged and does not change the result.
    const int deleted = DeleteFileW(path.c_str()) ? 1 : 0;
    LogInfo(L"Try delete icon cache %s, %d", path.c_str(), deleted);
  }
  LPITEMIDLIST desktop = nullptr;
  // The result is false only when the desktop's item list cannot be had; deleting caches never
  // decides it.
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)) || !desktop)
    return false;
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, desktop, nullptr);
  // The item list belongs to this function and is freed once the notice has been sent.
  CoTaskMemFree(desktop);
  return true;
}

}  // namespace Utils
