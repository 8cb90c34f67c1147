#include "installer/engine/in_use_folder.h"

#include <windows.h>

#include <cwctype>

#include "framework/files/find_files.h"
#include "framework/files/path_utils.h"
#include "framework/files/user_folders.h"
#include "framework/log/log.h"
#include "installer/engine/package_file.h"

namespace {

constexpr wchar_t kLockName[] = L"in_use.lock";
constexpr int kAttempts = 3;

// The name Utils::CreateGuidString gives (20 hex digits, "-", 12 hex digits): the
// prefixes are plain words, and a folder of the user's or another program's that merely
// starts with one is not ours to delete.
bool IsGuidName(const std::wstring& name) {
  if (name.size() != 33) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == 20 ? name[i] != L'-' : !iswxdigit(name[i])) return false;
  }
  return true;
}

}  // namespace

CInUseFolder::~CInUseFolder() { Remove(); }

bool CInUseFolder::Create(const std::wstring& parent, const std::wstring& prefix, bool admin_only) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!folder_.CreateUnique(parent, prefix, admin_only)) return false;
    // Not shared: while it is open, no other run can delete it, and so not the folder.
    lock_.reset(CreateFileW(Utils::JoinPath(folder_.path(), kLockName).c_str(), GENERIC_WRITE | DELETE, 0,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock_.valid()) return true;
    const DWORD error = GetLastError();
    // Another run's clean-up took the folder for a leftover before the lock was made.
    folder_.RemoveIfEmpty();
    SetLastError(error);
  }
  return false;
}

bool CInUseFolder::Remove() {
  if (lock_.valid()) DeleteHeldFile(lock_.get(), Utils::JoinPath(path(), kLockName));
  lock_.reset();
  return folder_.RemoveIfEmpty();
}

void CInUseFolder::RemoveLeftovers(const std::wstring& prefix, const wchar_t* what) {
  // The temporary folder comes from the environment: held from the profile the system
  // records (when elevated), and every delete goes from that held folder.
  Utils::CWalkedFolder temp;
  if (Utils::OpenUserFolder(Utils::UserFolder::kTemp, L"", false, &temp) != Utils::WalkResult::kOpened) return;
  Utils::ForEachFile(temp.Join(prefix + L"*"), [&](const WIN32_FIND_DATAW& data) {
    const std::wstring name = data.cFileName;
    if (!Utils::IsDirectoryEntry(data) || name.compare(0, prefix.size(), prefix) != 0 ||
        !IsGuidName(name.substr(prefix.size()))) {
      return true;
    }
    LogInfo(L"InstallUtils::Install delete left %s '%s'", what, temp.Join(name).c_str());
    // The lock goes first, through the folder's own handle: while a running installer
    // holds it, the folder stays whole. A link of such a name is removed as a link only.
    temp.DeleteChildTree(name, kLockName);
    return true;
  });
}
