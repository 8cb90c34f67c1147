#include "framework/files/elevated_work_folder.h"

#include <windows.h>

#include <cwctype>
#include <utility>
#include <vector>

#include "framework/files/in_use_mark.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/log/log.h"
#include "framework/system/folder_security.h"
#include "framework/text/string_utils.h"
#include "framework/text/text_conversion.h"

namespace Utils {

namespace {

constexpr wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kSystemRoot[] = L"%SystemRoot%";
constexpr int kAttempts = 3;
constexpr ACCESS_MASK kHeldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

std::wstring& TestRoot() {
  static std::wstring root;
  return root;
}

std::wstring SystemWindowsFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return L"";
  return std::wstring(buffer, length);
}

// The raw value: the shell's reader would expand it from this process's environment.
std::wstring MachineTempValue() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"TEMP", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, buffer, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return buffer;
}

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && IsPathSeparator(path[2]);
}

// The level a walk reached, judged on a handle of its own (the walk's was opened without
// READ_CONTROL): kOpened when it was opened and guard holds for it; else what stopped it,
// logged, its cause kept in the last error (ERROR_ACCESS_DENIED for a level others than
// administrators may change, kRefused).
WalkResult JudgeLevel(const wchar_t* who, WalkResult walked, const CWalkedFolder& level, FolderGuard guard) {
  if (walked != WalkResult::kOpened) {
    const DWORD error = GetLastError();
    LogError(L"%s, '%s' not held: %s, error=%d", who, level.path().c_str(), DescribeWalkResult(walked),
             static_cast<int>(error));
    SetLastError(error);
    return walked;
  }
  HeldEntry security;
  if (!ReopenHeld(level.get(), RelativeOpen::kSecurity, &security) ||
      !IsGuardedForAdministrators(security.handle.get(), level.path(), guard)) {
    LogError(L"%s, '%s' may be changed by others than administrators, error=%d", who, level.path().c_str(),
             static_cast<int>(GetLastError()));
    SetLastError(ERROR_ACCESS_DENIED);
    return WalkResult::kRefused;
  }
  return WalkResult::kOpened;
}

// Every level from the drive root down to root, each opened relative to the one above and
// judged on its own handle: none may be deleted, renamed or re-owned by others than
// administrators, else the whole root could be swapped for a folder of theirs.
WalkResult HoldGuardedRoot(const std::wstring& root, CWalkedFolder* held) {
  if (!IsDrivePath(root)) {
    LogError(L"CElevatedWorkFolder, root '%s' is not a folder of a drive", root.c_str());
    SetLastError(ERROR_BAD_PATHNAME);
    return WalkResult::kBadName;
  }
  CWalkedFolder level;
  WalkResult result = CWalkedFolder::Open(root.substr(0, 3), L"", false, &level);
  const std::vector<std::wstring> names = SplitPathNames(root.substr(3));
  for (size_t i = 0;; ++i) {
    result = JudgeLevel(L"CElevatedWorkFolder", result, level, FolderGuard::kAncestor);
    if (result != WalkResult::kOpened) return result;
    if (i == names.size()) break;
    CWalkedFolder next;
    result = level.OpenChild(names[i], false, &next);
    level = std::move(next);
  }
  *held = std::move(level);
  return WalkResult::kOpened;
}

}  // namespace

std::wstring GetSystemTempRoot() {
  if (!TestRoot().empty()) return TestRoot();
  const std::wstring windows = SystemWindowsFolder();
  std::wstring temp = MachineTempValue();
  if (StartsWithNoCase(temp, kSystemRoot)) temp = windows + temp.substr(wcslen(kSystemRoot));
  // Any other variable would come from some environment, none of them the system's own.
  if (windows.empty() || temp.find(L'%') != std::wstring::npos || !IsDrivePath(temp)) {
    return windows.empty() ? L"" : JoinPath(windows, L"Temp");
  }
  while (temp.size() > 3 && IsPathSeparator(temp.back())) temp.pop_back();
  return temp;
}

CElevatedWorkFolder::~CElevatedWorkFolder() { Remove(); }

CElevatedWorkFolder::CElevatedWorkFolder(CElevatedWorkFolder&& other) noexcept { *this = std::move(other); }

CElevatedWorkFolder& CElevatedWorkFolder::operator=(CElevatedWorkFolder&& other) noexcept {
  if (this == &other) return *this;
  Remove();
  path_ = std::exchange(other.path_, std::wstring());
  name_ = std::exchange(other.name_, std::wstring());
  root_ = std::move(other.root_);
  folder_ = std::move(other.folder_);
  in_use_ = std::move(other.in_use_);
  return *this;
}

bool CElevatedWorkFolder::Create(const std::wstring& prefix) {
  Remove();
  const std::wstring root = GetSystemTempRoot();
  CWalkedFolder held_root;
  if (root.empty() || HoldGuardedRoot(root, &held_root) != WalkResult::kOpened) return false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring name = prefix + Utf8ToWide(CreateGuidString());
    const std::wstring path = held_root.Join(name);
    // Made in the held root with its descriptor and opened in one call: the handle is the
    // folder made.
    if (!CreateAdminOnlyDirectoryIn(held_root.get(), name, path, kHeldAccess, &folder_)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    if (!CreateInUseMark(folder_.get(), &in_use_)) {
      // The folder made is empty and ours: it goes now, not with some later run.
      const DWORD error = GetLastError();
      folder_.reset();
      held_root.DeleteChildTree(name);
      SetLastError(error);
      continue;
    }
    path_ = path;
    name_ = name;
    root_ = std::move(held_root);
    return true;
  }
  LogError(L"CElevatedWorkFolder, make '%s' in '%s' failed, error=%d", prefix.c_str(), root.c_str(),
           static_cast<int>(GetLastError()));
  return false;
}

std::wstring CElevatedWorkFolder::Join(const std::wstring& name) const { return JoinPath(path_, name); }

bool CElevatedWorkFolder::Remove() {
  if (path_.empty()) return true;
  const std::wstring path = std::exchange(path_, std::wstring());
  // The tree delete opens the folder and the mark for deleting, which the holds, sharing
  // no delete, would refuse; only administrators can change the folder meanwhile.
  if (in_use_.valid()) DeleteThroughHandle(in_use_.get());
  in_use_.reset();
  folder_.reset();
  const bool removed = root_.DeleteChildTree(name_);
  if (!removed) LogWarn(L"CElevatedWorkFolder, delete '%s' failed, error=%d", path.c_str(), GetLastError());
  root_ = CWalkedFolder();
  name_.clear();
  return removed;
}

void CElevatedWorkFolder::Keep() {
  path_.clear();
  name_.clear();
  // The mark goes: a folder left for a removal at restart must be empty by then.
  if (in_use_.valid()) DeleteThroughHandle(in_use_.get());
  in_use_.reset();
  folder_.reset();
  root_ = CWalkedFolder();
}

void CElevatedWorkFolder::RemoveLeftovers(const std::wstring& prefix) {
  const std::wstring root = GetSystemTempRoot();
  CWalkedFolder held_root;
  if (root.empty() || HoldGuardedRoot(root, &held_root) != WalkResult::kOpened) return;
  RemoveUnmarkedLeftovers(held_root, prefix, L"work dir");
}

WalkResult OpenAdminOnlyFolder(const std::wstring& root, const std::wstring& below, CWalkedFolder* out) {
  *out = CWalkedFolder();
  if (root.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return WalkResult::kMissing;
  }
  CWalkedFolder level;
  WalkResult result = HoldGuardedRoot(root, &level);
  if (result != WalkResult::kOpened) return result;
  for (const std::wstring& name : SplitPathNames(below)) {
    CWalkedFolder next;
    result = level.OpenChild(name, false, &next);
    if (result == WalkResult::kMissing) {
      // Made in the held parent with its descriptor; one that a user made first under the
      // name is judged below as it is.
      CScopedKernelHandle made;
      if (!CreateAdminOnlyDirectoryIn(level.get(), name, next.path(), FILE_TRAVERSE, &made) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        return WalkResult::kFailed;
      }
      made.reset();
      result = level.OpenChild(name, false, &next);
    }
    result = JudgeLevel(L"OpenAdminOnlyFolder", result, next, FolderGuard::kAdminOnly);
    if (result != WalkResult::kOpened) return result;
    level = std::move(next);
  }
  *out = std::move(level);
  return WalkResult::kOpened;
}

void SetSystemTempRootForTesting(const std::wstring& root) { TestRoot() = root; }

}  // namespace Utils
