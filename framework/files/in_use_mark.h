#pragma once

#include <windows.h>

#include <string>

#include "framework/system/scoped_handle.h"

// A folder a run made for itself under a unique name (prefix and a GUID) is marked as in
// use by an open file in it that is shared with nobody: while its run lives, no other run
// can delete the mark, and so not the folder. A run that is killed leaves its folder
// behind; the next run deletes such leftovers, and a folder whose mark is held stays.
namespace Utils {

class CWalkedFolder;

extern const wchar_t kInUseMarkName[];

// Makes the mark in the held folder, by name relative to it (never by path); mark holds
// it. False, with the last error kept, when it exists or cannot be made.
bool CreateInUseMark(HANDLE folder, CScopedKernelHandle* mark);

// prefix followed by a name CreateGuidString gives: a folder of the user's or another
// program's that merely starts with prefix is not ours to delete.
bool IsGuidNamed(const std::wstring& name, const std::wstring& prefix);

// Deletes the folders root\<prefix><GUID> whose mark nobody holds, each from the held
// root (a link of such a name as a link only); what names them in the log.
void RemoveUnmarkedLeftovers(const CWalkedFolder& root, const std::wstring& prefix, const wchar_t* what);

}  // namespace Utils
