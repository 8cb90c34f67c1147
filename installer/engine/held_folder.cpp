#include "installer/engine/held_folder.h"

#include "framework/files/path_utils.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"
#include "installer/engine/package_file.h"

namespace {

constexpr int kAttempts = 3;

bool MakeFolder(const std::wstring& path, bool admin_only) {
  return admin_only ? Utils::CreateAdminOnlyDirectory(path) : CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

}  // namespace

bool CHeldFolder::CreateUnique(const std::wstring& parent, const std::wstring& prefix, bool admin_only) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring path = Utils::JoinPath(parent, prefix + Utils::Utf8ToWide(Utils::CreateGuidString()));
    if (!MakeFolder(path, admin_only)) continue;
    // Opened as it is, never through a link that replaced it in between.
    folder_.reset(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | DELETE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (folder_.valid() && GetFileInformationByHandle(folder_.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      path_ = path;
      return true;
    }
    folder_.reset();
    SetLastError(ERROR_DIRECTORY);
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
