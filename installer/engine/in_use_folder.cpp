#include "installer/engine/in_use_folder.h"

#include <windows.h>

#include "framework/files/in_use_mark.h"
#include "framework/files/relative_open.h"
#include "framework/files/user_folders.h"
#include "framework/log/log.h"

namespace {

constexpr int kAttempts = 3;

}  // namespace

CInUseFolder::~CInUseFolder() { Remove(); }

bool CInUseFolder::Create(const std::wstring& parent, const std::wstring& prefix, bool admin_only) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!folder_.CreateUnique(parent, prefix, admin_only)) return false;
    // Made in the held folder itself, not by its path, which a link on the way could
    // have turned elsewhere by now.
    if (Utils::CreateInUseMark(folder_.get(), &lock_)) return true;
    const DWORD error = GetLastError();
    // Another run's clean-up took the folder for a leftover before the lock was made.
    folder_.RemoveIfEmpty();
    SetLastError(error);
  }
  return false;
}

bool CInUseFolder::Remove() {
  // The mark was made in the held folder: its handle is the file to delete.
  if (lock_.valid()) Utils::DeleteThroughHandle(lock_.get());
  lock_.reset();
  return folder_.RemoveIfEmpty();
}

void CInUseFolder::RemoveLeftovers(const std::wstring& prefix, const wchar_t* what) {
  // The temporary folder comes from the environment: held from the profile the system
  // records (when elevated), and every delete goes from that held folder.
  Utils::CWalkedFolder temp;
  if (Utils::OpenUserFolder(Utils::UserFolder::kTemp, L"", false, &temp) != Utils::WalkResult::kOpened) return;
  Utils::RemoveUnmarkedLeftovers(temp, prefix, what);
}
