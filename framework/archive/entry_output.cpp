#include "framework/archive/entry_output.h"

#include <utility>

#include "framework/files/file_utils.h"

namespace Utils {

NoFollowOpen ClearEntryName(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return NoFollowOpen::kOpened;  // nothing, or a folder no file is made of
  }
  CScopedKernelHandle checked;
  const NoFollowOpen result = OpenForAppendNoFollow(path, &checked);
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

NoFollowOpen CheckMadeAtItsName(HANDLE made, const std::wstring& path) {
  CScopedKernelHandle checked;
  const NoFollowOpen result = OpenForAppendNoFollow(path, &checked);
  if (result != NoFollowOpen::kOpened) return result;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(made, &info)) return NoFollowOpen::kFailed;
  return IsSameFile(checked.get(), info) ? NoFollowOpen::kOpened : NoFollowOpen::kLinked;
}

NoFollowOpen CreateEntryFile(const std::wstring& path, CScopedKernelHandle* file) {
  file->reset();
  // New, so the handle is a file made here; a link left at the name makes the call fail.
  CScopedKernelHandle made(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!made.valid()) return NoFollowOpen::kFailed;
  const NoFollowOpen checked = CheckMadeAtItsName(made.get(), path);
  if (checked != NoFollowOpen::kOpened) {
    DeleteThroughHandle(made.get());
    return checked;
  }
  *file = std::move(made);
  return NoFollowOpen::kOpened;
}

}  // namespace Utils
