#pragma once

#include <string>

namespace veltrin {

// The names of the record files and batch folders that this process made and still uses.
// Windows hands an ended process's id to a new process (Wine at once), so a lock held by
// this process's pid does not tell its own files from those an ended process of the same
// pid left behind: a name of the own pid that is not here is such a leftover.
void AddOwnName(const std::wstring& name);
void ForgetOwnName(const std::wstring& name);
bool IsOwnName(const std::wstring& name);

}  // namespace veltrin
