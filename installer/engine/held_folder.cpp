#include "installer/engine/held_folder.h"

#include "framework/files/path_utils.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/package_file.h"

namespace {

constexpr int kAttempts = 3;
constexpr ACCESS_MASK kHeldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | DELETE;

}  // namespace

bool CHeldFolder::CreateUnique(const std::wstring& parent, const std::wstring& prefix, bool admin_only) {
  // An empty parent would make a name relative to whatever the current directory is.
  if (parent.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring path = Utils::JoinPath(parent, prefix + Utils::Utf8ToWide(Utils::CreateGuidString()));
    // Made and opened in one call: the handle is the folder made, with its ACL from the
    // start, never a folder or link that took the name in between.
    const bool made = admin_only ? Utils::CreateAdminOnlyDirectory(path, kHeldAccess, &folder_)
                                 : Utils::CreateHeldDirectory(path, kHeldAccess, &folder_);
    if (!made) continue;
    path_ = path;
    return true;
  }
  return false;
}

bool CHeldFolder::RemoveIfEmpty() {
  const std::wstring path = path_;
  path_.clear();
  if (!folder_.valid()) return true;
  const bool removed = DeleteHeldFile(folder_.get(), path);
  folder_.reset();
  return removed;
}
