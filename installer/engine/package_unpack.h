#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/log/install_events.h"

class CSevenZipLibraryDir;

// Unpacks a package into destination: a 7z archive through the 7-Zip library that the
// installer carries, anything else as a zip archive. Progress in start..end. 0 or -7.
int UnzipPackage(const std::wstring& package_path, const std::wstring& destination,
                 ProgressCallback callback, int start, int end);
// The same for a package the caller holds open (the handle stays the caller's), so that
// what is unpacked is what the caller checked; package_path names it in the log.
int UnzipPackageFile(HANDLE package, const std::wstring& package_path,
                     const std::wstring& destination, ProgressCallback callback, int start,
                     int end);

// The 7z road: writes the library into library_dir (the caller's own, fresh one), loads
// it only while it is held there unchanged, extracts and writes "filelist.ini".
bool ReleaseAndExtract7z(HANDLE package, const std::wstring& package_path,
                         CSevenZipLibraryDir* library_dir, const std::wstring& destination,
                         ProgressCallback callback, int start, int end);

// destination\filelist.ini: the entry paths as UTF-8 lines, at most 1 MiB of them.
void WriteFileList(const std::wstring& destination, const std::vector<std::wstring>& entries);

// Tests: run with the path of the package, and of the 7-Zip library, once written and
// before their use, so that a test can try to swap them; null ends it.
using BeforeUseHook = void (*)(const std::wstring& path);
void SetBeforeUseHookForTesting(BeforeUseHook hook);
