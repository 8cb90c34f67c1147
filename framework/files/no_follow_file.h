#pragma once

#include <string>

#include "framework/system/scoped_handle.h"

// Opening a file in a folder of the user's from an elevated program. A user can plant a
// link on any component of such a path, so that a write by path lands in a file the user
// could not touch; a second hard link to such a file does the same without a link on the
// path. The file is opened without following a link as its last component, and the handle
// is then checked: it must name the path asked for (no component was a link) and be the
// file's only name. A file that the open created and the check refused is deleted again
// through the handle.
namespace Utils {

enum class NoFollowOpen {
  kOpened,
  kFailed,      // the open itself failed; the last error is the open's
  kLinked,      // a component of the path, or the file itself, is a link
  kHardLinked,  // the file has more than one name
};

// Opens path for appending (writes go to the end), creating the file when missing.
NoFollowOpen OpenForAppendNoFollow(const std::wstring& path, CScopedKernelHandle* file);

// For a log line: "opened", "failed", "a link on the path", "a file with more than one name".
const wchar_t* DescribeNoFollowOpen(NoFollowOpen result);

// Deletes the file the handle holds (opened with DELETE access) when the handle closes: by
// path it could be another file by now.
bool DeleteThroughHandle(HANDLE file);

// Tests only: called between the open and the check on the handle.
void SetNoFollowOpenHookForTesting(void (*hook)(const std::wstring& path));

}  // namespace Utils
