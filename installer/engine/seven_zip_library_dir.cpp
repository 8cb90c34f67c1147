#include "installer/engine/seven_zip_library_dir.h"

#include <windows.h>

#include "framework/files/directory_utils.h"
#include "framework/files/find_files.h"
#include "framework/files/known_folders.h"
#include "framework/files/path_utils.h"
#include "framework/files/tree_delete.h"
#include "framework/log/log.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace {

constexpr wchar_t kDirPrefix[] = L"orvel-7z-";
constexpr wchar_t kLockName[] = L"in_use.lock";

}  // namespace

CSevenZipLibraryDir::CSevenZipLibraryDir() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::wstring dir =
        Utils::GetTempDirPath(kDirPrefix + Utils::Utf8ToWide(Utils::CreateGuidString()));
    if (!CreateDirectoryW(dir.c_str(), nullptr)) continue;
    // Not shared: while it is open, no other run can delete it, and so not the folder.
    lock_.reset(CreateFileW(Utils::JoinPath(dir, kLockName).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock_.valid()) {
      path_ = dir;
      return;
    }
    // Another run's clean-up took the folder for a leftover before the lock was made.
    RemoveDirectoryW(dir.c_str());
  }
  LogError(L"InstallUtils::Install create 7z dll dir failed, error=%d",
           static_cast<int>(GetLastError()));
}

CSevenZipLibraryDir::~CSevenZipLibraryDir() {
  lock_.reset();
  if (!path_.empty()) Utils::DeleteDirectory(path_, false);
}

void CSevenZipLibraryDir::RemoveLeftovers() {
  const std::wstring temp = Utils::GetTempDirPath(L"");
  Utils::ForEachFile(Utils::JoinPath(temp, kDirPrefix + std::wstring(L"*")),
                     [&temp](const WIN32_FIND_DATAW& data) {
    if (!Utils::IsDirectoryEntry(data)) return true;
    const std::wstring dir = Utils::JoinPath(temp, data.cFileName);
    LogInfo(L"InstallUtils::Install delete left 7z dll dir '%s'", dir.c_str());
    // The lock goes first, through the folder's own handle: while a running extraction
    // holds it, the folder stays whole. A link of such a name is removed as a link only.
    Utils::DeleteDirectoryUnder(temp, dir, kLockName);
    return true;
  });
}
