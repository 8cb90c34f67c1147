#pragma once

#include <windows.h>

#include <string>

#include "framework/files/no_follow_file.h"
#include "framework/system/scoped_handle.h"

// An archive entry's output file in a destination a user may have prepared: a link at the
// entry's name, or on a folder on the way, must not send the entry's bytes (nor a delete)
// outside the destination. The zip and the 7-Zip extraction both write through these.
// Everything is checked by a walk on handles from destination, the folder the caller
// chose: links above it (a profile moved behind a junction) are the system's, and a walk
// from there costs each entry only the folders of its own name.
namespace Utils {

// What is at an entry's name before it is written. A file of the destination's own goes, so
// that the entry replaces it (kOpened); a link there (or a file with a second name
// elsewhere) is never written through nor deleted: kLinked or kHardLinked refuse the entry.
// Nothing at the name, or a folder, is left as it is (kOpened).
NoFollowOpen ClearEntryName(const std::wstring& destination, const std::wstring& path);

// Whether made, the file just created for an entry, is the one at its name: no link on the
// way to it led it elsewhere.
NoFollowOpen CheckMadeAtItsName(const std::wstring& destination, HANDLE made, const std::wstring& path);

// Creates an entry's file new at path (cleared first), without following a link at the
// name, and checks it there; a refused file is deleted again through its handle. The handle
// may write and delete (a failed entry deletes only the file made here) and set its times
// and attributes. kFailed leaves the open's error as the last error.
NoFollowOpen CreateEntryFile(const std::wstring& destination, const std::wstring& path,
                             CScopedKernelHandle* file);

}  // namespace Utils
