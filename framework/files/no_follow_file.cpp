#include "framework/files/no_follow_file.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "framework/files/path_utils.h"
#include "framework/files/walked_folder.h"

namespace Utils {

namespace {

void (*g_open_hook)(const std::wstring& path) = nullptr;
std::wstring g_hooked_path;

// The walk calls its hook for every level; the caller's hook wants the file's own.
void ForwardHook(const std::wstring& path) {
  if (g_open_hook && _wcsicmp(path.c_str(), g_hooked_path.c_str()) == 0) g_open_hook(path);
}

// Absolute, with long names for the folders (a temporary folder is often given with 8.3
// names, and the walk compares each name with its folder's own entry).
std::wstring LongFolderPath(const std::wstring& full) { return GetLongPath(GetDirectoryPart(full)); }

}  // namespace

NoFollowOpen OpenForAppendNoFollow(const std::wstring& path, CScopedKernelHandle* file) {
  file->reset();
  const std::wstring full = path.empty() ? std::wstring() : GetFullPath(path);
  const std::wstring name = full.empty() ? std::wstring() : GetFileNamePart(full, true);
  const std::wstring directory = full.empty() ? std::wstring() : LongFolderPath(full);
  wchar_t volume[MAX_PATH + 1] = {};
  if (name.empty() || directory.empty() || !GetVolumePathNameW(directory.c_str(), volume, MAX_PATH)) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  // Every folder from the volume's root down is checked on handles, each opened relative to
  // the one above: the text of a final path is no proof under Wine, which resolves a path
  // once for the open and again, later, for the final path.
  const std::wstring root = volume;
  if (_wcsnicmp(directory.c_str(), root.c_str(), root.size()) != 0) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  CWalkedFolder folder;
  const WalkResult walked = CWalkedFolder::Open(root, directory.substr(root.size()), false, &folder);
  if (walked == WalkResult::kLinked) return NoFollowOpen::kLinked;
  if (walked != WalkResult::kOpened) return NoFollowOpen::kFailed;
  g_hooked_path = folder.Join(name);
  if (g_open_hook) SetWalkHookForTesting(ForwardHook);
  const NoFollowOpen opened = folder.OpenFileForAppend(name, file);
  if (g_open_hook) SetWalkHookForTesting(nullptr);
  return opened;
}

const wchar_t* DescribeNoFollowOpen(NoFollowOpen result) {
  switch (result) {
    case NoFollowOpen::kOpened:
      return L"opened";
    case NoFollowOpen::kFailed:
      return L"failed";
    case NoFollowOpen::kLinked:
      return L"a link on the path";
    case NoFollowOpen::kHardLinked:
      return L"a file with more than one name";
  }
  return L"failed";
}

void SetNoFollowOpenHookForTesting(void (*hook)(const std::wstring& path)) { g_open_hook = hook; }

}  // namespace Utils
