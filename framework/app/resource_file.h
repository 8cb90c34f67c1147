#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Utils {

class CWalkedFolder;

// Writes an embedded resource to path, replacing any file there. 0 on success; -1 the
// file cannot be created; -4 the resource is missing or empty (the empty file stays);
// -5 it cannot be locked; -6 the write failed; -7 the write was short. The file is emptied
// first: not for a program that may already be there (see below).
int ReleaseResourceToFile(HMODULE module, int id, const wchar_t* type, const std::wstring& path);

// A resource stored encoded, written as the file name in folder: decode turns its bytes
// into the file's bytes and returns false when they are corrupt. The file is replaced
// whole (CWalkedFolder::ReplaceFileWhole): a file already there stays as it was unless the
// new one was written in full. 0 on success; -4 the resource is missing or empty; -5 it
// cannot be locked; -8 it does not decode; -1 the file was not written or not put in
// place. On failure the last error is the failing step's.
using ResourceDecoder = std::function<bool(const void* data, size_t size, std::string* out)>;
int ReleaseDecodedResourceToFolder(HMODULE module, int id, const wchar_t* type, const CWalkedFolder& folder,
                                   const std::wstring& name, const ResourceDecoder& decode);

}  // namespace Utils
