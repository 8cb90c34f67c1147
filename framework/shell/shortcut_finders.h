#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/app/product_info.h"

// One shortcut file as the enumerator read it.
struct CShortcutInfo {
  std::wstring shortcut_path;
  std::wstring shortcut_file_name;
  // The file name without extension.
  std::wstring name;
  std::wstring target_path;
  std::wstring arguments;
  std::wstring app_user_model_id;
};

// Called once per shortcut whose target was read, with both flags false: match counts
// (and copies) the record, stop ends the walk after it.
using ShortcutCallback = std::function<void(const CShortcutInfo&, bool* match, bool* stop)>;

namespace Utils {

// The *.lnk files directly in folder (no sub-folders). The calling thread holds COM.
// Returns the number of matches; matches are appended to out when given.
int EnumShortcuts(const std::wstring& folder, const ShortcutCallback& callback,
                  std::vector<CShortcutInfo>* out);
// Fills out (which may be in) from the link at in.shortcut_path; true when a target
// path was read.
bool ReadShortcut(const CShortcutInfo& in, CShortcutInfo* out);

}  // namespace Utils

// Shortcuts named like the product in any of its languages, or "Mivo".
class COrvelShortcutFinder {
 public:
  // Appends to out; true when anything matched.
  bool Find(const std::wstring& folder, const ProductInfo& info, std::vector<CShortcutInfo>* out);
  void OnShortcut(const CShortcutInfo& shortcut, bool* match, bool* stop);

 private:
  std::vector<CShortcutInfo>* out_ = nullptr;
  const ProductInfo* info_ = nullptr;
};

namespace ProjUtils {

// The user's desktop folder.
bool FindDesktopShortcuts(const ProductInfo& info, std::vector<CShortcutInfo>* out);
// The top level of the user's Start Menu\Programs under the roaming app data folder.
bool FindStartMenuShortcuts(const ProductInfo& info, std::vector<CShortcutInfo>* out);

}  // namespace ProjUtils
