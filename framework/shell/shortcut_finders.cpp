/*
 * Enumerates the top-level *.lnk files of a folder, loads each through the shell link object, and
 * lets a callback pick matches; COrvelShortcutFinder uses that walk to collect shortcuts named
 * like the product. Find stores its output vector and product info in members so that OnShortcut
 * can reach them during the walk. The desktop and Start Menu helpers only choose the folder.
 */
#include "framework/shell/shortcut_finders.h"

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cwchar>

#include "framework/files/find_files.h"
#include "framework/files/finder_callback.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/shell/shortcut_app_id_store.h"

using Microsoft::WRL::ComPtr;

namespace {

const int kMaxArgumentsLength = 10240;

}  // namespace

namespace Utils {

bool ReadShortcut(const CShortcutInfo& in, CShortcutInfo* out) {
  // The path is copied before out is written, because out may be the same object as in.
  const std::wstring path = in.shortcut_path;
  out->shortcut_path = path;
  out->shortcut_file_name = GetFileNamePart(path, true);

  ComPtr<IShellLinkW> link;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)) != S_OK)
    return false;
  ComPtr<IPersistFile> file;
  if (link.As(&file) != S_OK || file->Load(path.c_str(), STGM_READWRITE) != S_OK) return false;

  wchar_t target[MAX_PATH] = {};
  if (link->GetPath(target, MAX_PATH, nullptr, SLGP_UNCPRIORITY) != S_OK) return false;
  out->target_path = target;
  std::wstring arguments(kMaxArgumentsLength, L'\0');
  // Failing to read the arguments still counts as success when a target was read; arguments and
  // app id then keep their earlier values.
  if (link->GetArguments(&arguments[0], kMaxArgumentsLength) != S_OK) return !out->target_path.empty();
  // GetArguments writes a terminated string into the 10240-character buffer; trimming at the first
  // null keeps only the text.
  arguments.resize(wcslen(arguments.c_str()));
  out->arguments = arguments;
  std::wstring app_id;
  // The read's result is ignored; when the store writes nothing the id stays empty.
  CShortcutAppIdStore::Get()->Read(link.Get(), &app_id);
  out->app_user_model_id = app_id;
  return !out->target_path.empty();
}

int EnumShortcuts(const std::wstring& folder, const ShortcutCallback& callback,
                  std::vector<CShortcutInfo>* out) {
  if (folder.empty()) return 0;
  int count = 0;
  ForEachFile(JoinPath(folder, L"*.lnk"), [&](const WIN32_FIND_DATAW& data) {
    CShortcutInfo shortcut;
    shortcut.shortcut_path = JoinPath(folder, data.cFileName);
    shortcut.shortcut_file_name = data.cFileName;
    shortcut.name = GetFileNamePart(data.cFileName, false);
    // An unreadable link is skipped and never reaches the callback.
    if (!ReadShortcut(shortcut, &shortcut)) return true;
    return !OfferToCallback(callback, shortcut, out, &count);
  });
  return count;
}

}  // namespace Utils

bool COrvelShortcutFinder::Find(const std::wstring& folder, const ProductInfo& info,
                                std::vector<CShortcutInfo>* out) {
  out_ = out;
  info_ = &info;
  using namespace std::placeholders;
  // Passing no output vector keeps EnumShortcuts from appending, since OnShortcut already appends
  // each match itself.
  return Utils::EnumShortcuts(folder, std::bind(&COrvelShortcutFinder::OnShortcut, this, _1, _2, _3),
                              nullptr) > 0;
}

void COrvelShortcutFinder::OnShortcut(const CShortcutInfo& shortcut, bool* match, bool* /*stop*/) {
  for (const std::wstring& name : {info_->name_en, info_->name_cn, info_->name_jp, std::wstring(L"Mivo")}) {
    // The comparison ignores case and covers the whole name, so "mivo" matches but "Mivo Player
    // Helper" does not; returning after the first hit keeps a shortcut from being appended twice.
    if (_wcsicmp(shortcut.name.c_str(), name.c_str()) == 0) {
      *match = true;
      if (out_) out_->push_back(shortcut);
      return;
    }
  }
}

namespace ProjUtils {

bool FindDesktopShortcuts(const ProductInfo& info, std::vector<CShortcutInfo>* out) {
  COrvelShortcutFinder finder;
  return finder.Find(Utils::GetDesktopPath(L""), info, out);
}

bool FindStartMenuShortcuts(const ProductInfo& info, std::vector<CShortcutInfo>* out) {
  COrvelShortcutFinder finder;
  return finder.Find(Utils::GetAppDataPath(L"Microsoft\\Windows\\Start Menu\\Programs\\"), info, out);
}

}  // namespace ProjUtils
