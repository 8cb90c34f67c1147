#include "framework/archive/entry_output.h"

#include <utility>

#include "framework/files/file_utils.h"
#include "framework/files/path_utils.h"
#include "framework/files/relative_open.h"
#include "framework/files/walked_folder.h"

namespace Utils {

namespace {

// Opens the file at path, which lies below destination, for appending without following a
// link at its name or on a folder between destination and it.
NoFollowOpen OpenBelowDestination(const std::wstring& destination, const std::wstring& path,
                                  CScopedKernelHandle* file) {
  const std::wstring root = EnsureTrailingBackslash(destination);
  if (path.size() <= root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0) {
    SetLastError(ERROR_INVALID_NAME);
    return NoFollowOpen::kFailed;
  }
  const std::wstring below = path.substr(root.size());
  const size_t slash = below.find_last_of(L"\\/");
  CWalkedFolder folder;
  const WalkResult walked = CWalkedFolder::Open(
      root, slash == std::wstring::npos ? std::wstring() : below.substr(0, slash), false, &folder);
  if (walked == WalkResult::kLinked || walked == WalkResult::kRefused || walked == WalkResult::kBadName) {
    return NoFollowOpen::kLinked;
  }
  if (walked != WalkResult::kOpened) return NoFollowOpen::kFailed;
  return folder.OpenFileForAppend(slash == std::wstring::npos ? below : below.substr(slash + 1), file);
}

}  // namespace

NoFollowOpen ClearEntryName(const std::wstring& destination, const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return NoFollowOpen::kOpened;  // nothing, or a folder no file is made of
  }
  CScopedKernelHandle checked;
  const NoFollowOpen result = OpenBelowDestination(destination, path, &checked);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (result != NoFollowOpen::kOpened || !GetFileInformationByHandle(checked.get(), &info)) return result;
  CScopedKernelHandle doomed(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!doomed.valid()) return NoFollowOpen::kFailed;
  // The file checked, not one that took its name since.
  if (!IsSameFile(doomed.get(), info)) return NoFollowOpen::kLinked;
  return DeleteThroughHandle(doomed.get()) ? NoFollowOpen::kOpened : NoFollowOpen::kFailed;
}

NoFollowOpen CheckMadeAtItsName(const std::wstring& destination, HANDLE made, const std::wstring& path) {
  CScopedKernelHandle checked;
  const NoFollowOpen result = OpenBelowDestination(destination, path, &checked);
  if (result != NoFollowOpen::kOpened) return result;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(made, &info)) return NoFollowOpen::kFailed;
  return IsSameFile(checked.get(), info) ? NoFollowOpen::kOpened : NoFollowOpen::kLinked;
}

NoFollowOpen CreateEntryFile(const std::wstring& destination, const std::wstring& path,
                             CScopedKernelHandle* file) {
  file->reset();
  // New, so the handle is a file made here; a link left at the name makes the call fail.
  CScopedKernelHandle made(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!made.valid()) return NoFollowOpen::kFailed;
  const NoFollowOpen checked = CheckMadeAtItsName(destination, made.get(), path);
  if (checked != NoFollowOpen::kOpened) {
    DeleteThroughHandle(made.get());
    return checked;
  }
  *file = std::move(made);
  return NoFollowOpen::kOpened;
}

}  // namespace Utils
