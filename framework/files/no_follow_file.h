#pragma once

#include <string>

#include "framework/system/scoped_handle.h"

// Opening a file in a folder of the user's from an elevated program. A user can plant a
// link on any component of such a path, so that a write by path lands in a file the user
// could not touch; a second hard link to such a file does the same without a link on the
// path. Each folder of the path is walked from the volume's root on handles
// (walked_folder.h), and the file is opened relative to the last one without following a
// link at its name and checked to be that folder's own entry, the file's only name. A
// folder that is the user's own below a trusted root is better walked from that root:
// this form refuses a link anywhere on the path, above the user's folders too.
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

// Tests only: called between the file's open and its check on the handle.
void SetNoFollowOpenHookForTesting(void (*hook)(const std::wstring& path));

}  // namespace Utils
